#include "App/Account/VerificationSheetHost.h"

#include "App/Account/AccountVerificationSheet.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/CommerceModel.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"

VerificationSheetHost::VerificationSheetHost(CommerceModel* commerce, ModelClock& clock, QWidget* owner,
                                             std::function<AccountInput()> input,
                                             std::function<AccountPurpose()> purpose)
    : QObject(owner), commerce_(commerce), clock_(clock), owner_(owner), input_(std::move(input)),
      purpose_(std::move(purpose)) {
    connect(commerce, &CommerceModel::accountFormChanged, this, &VerificationSheetHost::sync);
    sync();
}

VerificationSheetHost::~VerificationSheetHost() {
    close();
}

void VerificationSheetHost::sync() {
    const bool challenged = commerce_ && commerce_->slideChallenge().has_value();
    if (!challenged) {
        close();
        return;
    }
    if (sheet_ || !owner_) return;
    QWidget* window = owner_->window();
    auto* sheet = new AccountVerificationSheet(commerce_, input_(), *commerce_->slideChallenge(), purpose_(), clock_, window);
    sheet_ = sheet;
    window_ = window;
    InterfaceLanguageEnvironment::attach(sheet);
    connect(sheet, &AccountVerificationSheet::dismissRequested, this, [this] {
        if (commerce_) commerce_->clearVerification();
    });
    SheetPresenter::attach(window, sheet);
    sheet->open();
}

void VerificationSheetHost::close() {
    QPointer<AccountVerificationSheet> sheet = sheet_;
    sheet_.clear();
    if (!sheet) return;
    sheet->disconnect(this);
    if (window_ && SheetPresenter::attachedSheet(window_) == sheet) SheetPresenter::detach(window_);
    window_.clear();
    sheet->hide();
    sheet->deleteLater();
}

AccountVerificationSheet* VerificationSheetHost::sheet() const {
    return sheet_;
}
