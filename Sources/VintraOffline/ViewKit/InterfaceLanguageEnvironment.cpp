#include "ViewKit/InterfaceLanguageEnvironment.h"

#include "ViewKit/NativeMenuLocalization.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QTimer>
#include <QWidget>

namespace {
constexpr char kEnvironmentName[] = "vintraInterfaceLanguageEnvironment";
}

Qt::LayoutDirection InterfaceLanguageEnvironment::direction(InterfaceLanguage language) {
    return language == InterfaceLanguage::arabic ? Qt::RightToLeft : Qt::LeftToRight;
}

void InterfaceLanguageEnvironment::apply(QWidget* root) {
    if (root == nullptr) return;
    root->setLocale(L10n::locale());
    root->setLayoutDirection(direction(L10n::language()));
    // After the current update, as a view modifier's change handler would run.
    QTimer::singleShot(0, root, [] { NativeMenuLocalization::refreshAll(); });
}

void InterfaceLanguageEnvironment::attach(QWidget* root) {
    if (root == nullptr || root->findChild<InterfaceLanguageEnvironment*>(kEnvironmentName)) return;
    new InterfaceLanguageEnvironment(root);
    apply(root);
}

InterfaceLanguageEnvironment::InterfaceLanguageEnvironment(QWidget* root) : QObject(root), root_(root) {
    setObjectName(kEnvironmentName);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        if (root_) apply(root_);
    });
}
