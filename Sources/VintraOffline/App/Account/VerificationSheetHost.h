#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "Services/AccountInput.h"

class AccountVerificationSheet;
class CommerceModel;
class ModelClock;
class QWidget;

// Shows the verification sheet over an account form's window while the service model holds a slide
// challenge and closes it when the challenge goes. The sheet is window-modal over that window, opened with
// open() and recorded as the window's attached sheet; its Escape clears the verification.
class VerificationSheetHost final : public QObject {
    Q_OBJECT
  public:
    // `input` and `purpose` are read when the sheet opens: the form's e-mail and what the code is for.
    VerificationSheetHost(CommerceModel* commerce, ModelClock& clock, QWidget* owner,
                          std::function<AccountInput()> input, std::function<AccountPurpose()> purpose);
    ~VerificationSheetHost() override;
    AccountVerificationSheet* sheet() const;

  private:
    void sync();
    void close();

    QPointer<CommerceModel> commerce_;
    ModelClock& clock_;
    QPointer<QWidget> owner_;
    QPointer<QWidget> window_;
    std::function<AccountInput()> input_;
    std::function<AccountPurpose()> purpose_;
    QPointer<AccountVerificationSheet> sheet_;
};
