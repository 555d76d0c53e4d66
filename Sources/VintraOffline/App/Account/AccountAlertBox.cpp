#include "App/Account/AccountAlertBox.h"

#include <QPointer>
#include <QPushButton>

#include <memory>

#include "App/Sheets/SheetPresenter.h"
#include "ZuvuruvUdar/L10n.h"

QMessageBox* openAccountAlert(QWidget* owner, const QString& objectName, const QString& titleKey,
                              const QString& messageKey, std::vector<AccountAlertButton> buttons) {
    auto* box = new QMessageBox(owner);
    box->setObjectName(objectName);
    box->setWindowTitle(QStringLiteral("VintraOffline"));
    box->setTextFormat(Qt::PlainText);
    box->setText(L10n::t(titleKey));
    box->setProperty("textKey", titleKey);
    box->setInformativeText(L10n::t(messageKey));
    box->setProperty("messageKey", messageKey);
    box->setWindowModality(Qt::WindowModal);
    auto actions = std::make_shared<std::vector<std::pair<QPointer<QAbstractButton>, std::function<void()>>>>();
    for (AccountAlertButton& spec : buttons) {
        QPushButton* button = box->addButton(L10n::t(spec.key), spec.role);
        button->setObjectName(spec.objectName);
        button->setProperty("textKey", spec.key);
        if (spec.role == QMessageBox::RejectRole) box->setEscapeButton(button);
        actions->emplace_back(button, std::move(spec.action));
    }
    QPointer<QWidget> window = owner;
    QObject::connect(box, &QDialog::finished, box, [box, window, actions] {
        if (window && SheetPresenter::attachedSheet(window) == box) SheetPresenter::detach(window);
        QAbstractButton* clicked = box->clickedButton();
        box->deleteLater();
        for (auto& [button, action] : *actions)
            if (button == clicked && action) action();
    });
    SheetPresenter::attach(owner, box);
    box->open();
    return box;
}
