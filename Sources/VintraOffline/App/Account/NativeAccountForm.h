#pragma once

#include <QPointer>
#include <QWidget>

#include "Model/AccountFormMode.h"
#include "Services/AccountInput.h"

class CardFrame;
class CodeCountdown;
class CommerceModel;
class ModelClock;
class PasswordVisibilityField;
class QLabel;
class QLineEdit;
class QPushButton;
class TransientAccountFeedback;
class VerificationSheetHost;

// The sign-in, registration and reset form the account window shows while nobody is signed in. It keeps
// only what the user types; the mode, the checks and every operation are the service model's. Registration
// and reset ask for the mailed code through the slide puzzle sheet, with a countdown until the next code.
// Return submits only from the password entries.
class NativeAccountForm final : public QWidget {
    Q_OBJECT
  public:
    NativeAccountForm(CommerceModel* commerce, ModelClock& clock, QWidget* parent = nullptr);
    ~NativeAccountForm() override;

    // The primary button and Return in a password entry: one operation unless one runs.
    void submit();

    const AccountInput& input() const { return input_; }
    QLineEdit* emailEntry() const { return email_; }
    PasswordVisibilityField* passwordField() const { return password_; }
    PasswordVisibilityField* confirmationField() const { return confirmation_; }
    QLineEdit* codeEntry() const { return code_; }
    QPushButton* codeButton() const { return codeButton_; }
    QPushButton* submitButton() const { return submit_; }
    QWidget* fieldCard() const;
    VerificationSheetHost* verification() const { return verification_; }

  private:
    void build();
    void sync();
    void modeChanged();
    void retext();
    void applyAlignment();
    AccountPurpose purpose() const;

    QPointer<CommerceModel> commerce_;
    ModelClock& clock_;
    AccountInput input_;
    QString passwordText_;
    QString confirmationText_;
    QString codeText_;
    AccountFormMode shownMode_ = AccountFormMode::login;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    CardFrame* card_ = nullptr;
    QLineEdit* email_ = nullptr;
    PasswordVisibilityField* password_ = nullptr;
    PasswordVisibilityField* confirmation_ = nullptr;
    QWidget* codeRow_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* codeButton_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* modeLink_ = nullptr;
    QPushButton* resetLink_ = nullptr;
    QLabel* footnote_ = nullptr;
    CodeCountdown* countdown_ = nullptr;
    TransientAccountFeedback* transient_ = nullptr;
    VerificationSheetHost* verification_ = nullptr;
};
