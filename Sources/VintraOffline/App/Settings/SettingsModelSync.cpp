#include "App/Settings/SettingsModelSync.h"

#include "Model/AppModel.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"

#include <QTimer>

#include <memory>

void syncOnModelChanges(QObject* owner, AppModel* model, std::initializer_list<AppModelSignal> changes,
                        std::function<void()> sync) {
    if (!model) return;
    auto pending = std::make_shared<bool>(false);
    auto shared = std::make_shared<std::function<void()>>(std::move(sync));
    for (AppModelSignal change : changes) {
        QObject::connect(model, change, owner, [owner, pending, shared] {
            if (*pending) return;
            *pending = true;
            QTimer::singleShot(0, owner, [pending, shared] {
                *pending = false;
                (*shared)();
            });
        });
    }
    QObject::connect(model, &AppModel::recordChanged, owner, [shared] { (*shared)(); });
    QObject::connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, owner,
                     [shared] { (*shared)(); });
}
