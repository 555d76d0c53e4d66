#pragma once

#include <QObject>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <optional>

#include "Model/AccountFeedback.h"

class ClockTimer;
class CommerceModel;
class ModelClock;
class QDialog;
class QWidget;

// The short-lived feedback of an account view: while the view is on screen, the feedback it shows is
// cleared five seconds after the model's feedback snapshot last changed (a repeated error has a new
// revision, so it counts as a change). Five seconds of the wall: suspended time counts.
//
// The account form's (verification false) arms on an error or a message and clears both; the verification
// sheet's (verification true) arms on a verification error or an error and clears those. Leaving the
// screen cancels the wait and clears nothing.
class TransientAccountFeedback final : public QObject {
    Q_OBJECT
  public:
    static constexpr double seconds = 5;

    TransientAccountFeedback(CommerceModel* commerce, bool verification, ModelClock& clock, QWidget* view);
    ~TransientAccountFeedback() override;
    // A wait is running.
    bool armed() const { return static_cast<bool>(timer_); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    void restart();
    void expire();

    QPointer<CommerceModel> commerce_;
    const bool verification_;
    ModelClock& clock_;
    QPointer<QWidget> view_;
    std::optional<AccountFeedbackSnapshot> startedFor_;
    std::unique_ptr<ClockTimer> timer_;
};

// Presents the model's account error alert of one scope on the dialog that owns the scope: a window-modal
// message box opened with open(), its text redacted and shown in the current interface language. Its
// button and its Escape dismiss the alert of this scope only; the model removing the alert closes it.
class AccountErrorAlertPresenter final : public QObject {
    Q_OBJECT
  public:
    AccountErrorAlertPresenter(CommerceModel* commerce, AccountAlertScope scope, QWidget* owner);
    ~AccountErrorAlertPresenter() override;
    QMessageBox* box() const { return box_; }

  private:
    void sync();
    void close();
    void retext();
    void unattach(QDialog* box);

    QPointer<CommerceModel> commerce_;
    const AccountAlertScope scope_;
    QPointer<QWidget> owner_;
    QPointer<QMessageBox> box_;
    QPointer<QDialog> underneath_;
    QUuid shownId_;
};
