#pragma once

#include <QPointer>

#include "ViewKit/CardFrame.h"

class CommerceModel;
class QLabel;
class QPushButton;
class QToolButton;

// The signed-in account on the account tab: the avatar, the user name, the account ID with its copy
// button, and the change-password and sign-out buttons (both off while an operation runs).
class AccountIdentityCard final : public CardFrame {
    Q_OBJECT
  public:
    explicit AccountIdentityCard(CommerceModel* commerce, QWidget* parent = nullptr);

    QLabel* userName() const { return userName_; }
    QLabel* accountId() const { return accountId_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* changePasswordButton() const { return changePassword_; }
    QPushButton* signOutButton() const { return signOut_; }
    void sync();

  signals:
    void copyRequested(const QString& uid);
    void signOutRequested();

  private:
    QPointer<CommerceModel> commerce_;
    QLabel* userName_;
    QWidget* idRow_;
    QLabel* accountId_;
    QPushButton* copy_;
    QPushButton* changePassword_;
    QPushButton* signOut_;
};
