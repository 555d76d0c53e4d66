#pragma once

#include <QDialog>
#include <QPointer>

class CodeCountdown;
class CommerceModel;
class ModelClock;
class PasswordVisibilityField;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class SymbolText;
class VerificationSheetHost;

// The sheet in which a signed-in user changes the password: old password, the new one twice and the code
// mailed after the slide puzzle. Locked while the change runs and after it succeeded: then the fields are
// empty, the sheet cannot be closed and the success alert's button signs the user out. 500 wide; the
// account window opens it with open() while the model's showChangePassword is true.
class ChangePasswordForm final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 500;

    ChangePasswordForm(CommerceModel* commerce, ModelClock& clock, QWidget* parent = nullptr);
    ~ChangePasswordForm() override;

    bool locked() const;
    void submit();

    PasswordVisibilityField* oldPasswordField() const { return old_; }
    PasswordVisibilityField* newPasswordField() const { return new_; }
    PasswordVisibilityField* confirmationField() const { return confirmation_; }
    QLineEdit* codeEntry() const { return code_; }
    QPushButton* codeButton() const { return codeButton_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* successAlert() const;
    VerificationSheetHost* verification() const { return verification_; }

    // Escape and the close button ask the owner to close the form, except while it is locked.
    void reject() override;

  signals:
    void closeRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void sync();
    void retext();
    void emptyFields();
    void showSuccess();
    void applyAlignment();

    QPointer<CommerceModel> commerce_;
    ModelClock& clock_;
    bool succeededShown_ = false;
    QPushButton* close_;
    QLabel* subtitle_;
    SymbolText* error_;
    QLabel* message_;
    QWidget* card_;
    QLabel* userName_;
    PasswordVisibilityField* old_;
    PasswordVisibilityField* new_;
    PasswordVisibilityField* confirmation_;
    QLineEdit* code_;
    QPushButton* codeButton_;
    QPushButton* submit_;
    QProgressBar* spinner_;
    CodeCountdown* countdown_;
    VerificationSheetHost* verification_;
    QPointer<QMessageBox> success_;
};
