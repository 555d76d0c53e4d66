#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <vector>

// The account window's own confirmations and notices: a window-modal message box on the window, opened with
// open() and recorded as its attached sheet until it finishes. A button's action runs after the box has
// closed; a cancel button is also the box's Escape.
struct AccountAlertButton {
    QString key;
    QMessageBox::ButtonRole role;
    QString objectName;
    std::function<void()> action;  // none: the button only closes the box
};

QMessageBox* openAccountAlert(QWidget* owner, const QString& objectName, const QString& titleKey,
                              const QString& messageKey, std::vector<AccountAlertButton> buttons);
