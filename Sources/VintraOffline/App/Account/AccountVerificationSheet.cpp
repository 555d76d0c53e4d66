#include "App/Account/AccountVerificationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "App/Account/AccountFeedback.h"
#include "App/Account/AccountSheetLook.h"
#include "App/Account/SlidePuzzleView.h"
#include "App/LiveViewKit.h"
#include "Model/CommerceModel.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

AccountVerificationSheet::AccountVerificationSheet(CommerceModel* commerce, AccountInput input, SlideChallenge challenge,
                                                   AccountPurpose purpose, ModelClock& clock, QWidget* parent)
    : QDialog(parent), commerce_(commerce), input_(std::move(input)), purpose_(purpose),
      challenge_(std::move(challenge)) {
    const AccountSheetLook::SheetFrame frame =
        AccountSheetLook::frameSheet(this, {.objectName = QStringLiteral("account.verification.sheet"),
                                            .width = kWidth,
                                            .spacing = 20,
                                            .titleKey = QStringLiteral("ui.7926aa2f17ad5468"),
                                            .titleSize = 18,
                                            .closeObjectName = QStringLiteral("account.captcha.close")});
    QVBoxLayout* column = frame.column;
    close_ = frame.close;
    connect(close_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->clearVerification();
    });

    feedback_ = plainLabel(11, QFont::Normal, kSystemOrange, this);
    feedback_->setObjectName(QStringLiteral("account.captcha.feedback"));
    feedback_->setWordWrap(true);
    column->addWidget(feedback_);

    block_ = new QWidget(this);
    block_->setObjectName(QStringLiteral("account.captcha.block"));
    blockLayout_ = new QVBoxLayout(block_);
    blockLayout_->setContentsMargins(0, 0, 0, 0);
    blockLayout_->setSpacing(10);
    instruction_ = keyLabel(QStringLiteral("ui.eca41413befa6994"), 11, QFont::Normal, Theme::muted(), block_);
    instruction_->setWordWrap(true);
    blockLayout_->addWidget(instruction_);
    column->addWidget(block_);

    auto* footer = new QHBoxLayout;
    spinner_ = busyBar(QSize(16, 16), this);
    footer->addWidget(spinner_);
    operation_ = plainLabel(10, QFont::Normal, Theme::ink(), this);
    operation_->setObjectName(QStringLiteral("account.captcha.operation"));
    footer->addWidget(operation_);
    footer->addStretch(1);
    refresh_ = AccountSheetLook::secondaryButton(QStringLiteral("ui.7602f155b93e4169"),
                                                 QStringLiteral("account.captcha.refresh"), this);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (!commerce_ || commerce_->busy()) return;
        setOffset(0);
        commerce_->beginVerification(input_, purpose_);
    });
    footer->addWidget(refresh_);
    column->addLayout(footer);

    alert_ = new AccountErrorAlertPresenter(commerce, AccountAlertScope::verification, this);
    transient_ = new TransientAccountFeedback(commerce, true, clock, this);
    connect(commerce, &CommerceModel::accountFormChanged, this, &AccountVerificationSheet::sync);
    connect(commerce, &CommerceModel::feedbackChanged, this, &AccountVerificationSheet::sync);
    connect(commerce, &CommerceModel::busyChanged, this, &AccountVerificationSheet::sync);
    connect(commerce, &CommerceModel::operationChanged, this, &AccountVerificationSheet::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &AccountVerificationSheet::retext);
    rebuildPuzzle();
    retext();
    AccountSheetLook::withoutDefaultButtons(this);
}

AccountVerificationSheet::~AccountVerificationSheet() = default;

void AccountVerificationSheet::retext() {
    retextTree(this);
    if (puzzle_) puzzle_->setAccessibleName(L10n::t(QStringLiteral("ui.611f0a475e00a420")));
    if (slider_) {
        slider_->setAccessibleName(L10n::t(QStringLiteral("ui.824109af7c437756")));
        slider_->setAccessibleDescription(L10n::t(QStringLiteral("ui.625da0448d749f6f")));
    }
    sync();
}

void AccountVerificationSheet::sync() {
    if (!commerce_) return;
    // The model replaced the challenge (a refused answer, a refresh): the new picture, the slider at 0.
    const auto& challenge = commerce_->slideChallenge();
    if (challenge && challenge->id != challenge_.id) {
        challenge_ = *challenge;
        rebuildPuzzle();
    }
    const std::optional<QString>& verdict =
        commerce_->verificationError() ? commerce_->verificationError() : commerce_->error();
    feedback_->setText(verdict ? storedTextShown(*verdict) : QString());
    feedback_->setVisible(verdict.has_value());
    const bool busy = commerce_->busy();
    block_->setEnabled(!busy);
    refresh_->setEnabled(!busy);
    spinner_->setVisible(busy);
    operation_->setVisible(busy);
    operation_->setText(busy ? L10n::display(commerce_->operation()) : QString());
}

void AccountVerificationSheet::rebuildPuzzle() {
    delete puzzle_;
    delete slider_;
    delete hint_;
    puzzle_ = nullptr;
    slider_ = nullptr;
    hint_ = nullptr;
    offset_ = 0;
    std::optional<QImage> background = SlidePuzzleView::decode(challenge_.background);
    std::optional<QImage> piece = SlidePuzzleView::decode(challenge_.piece);
    // A picture that does not decode leaves the instruction alone: the user can ask for another or close.
    if (!background || !piece) return;
    puzzle_ = new SlidePuzzleView(std::move(*background), std::move(*piece), challenge_.y, block_);
    blockLayout_->addWidget(puzzle_, 0, Qt::AlignLeft);
    slider_ = new ReleaseVerificationSlider::CompletionSlider(block_);
    slider_->setFixedSize(SlidePuzzleView::kWidth, 24);
    slider_->setAccessibleName(L10n::t(QStringLiteral("ui.824109af7c437756")));
    slider_->setAccessibleDescription(L10n::t(QStringLiteral("ui.625da0448d749f6f")));
    slider_->onEditingBegan = [this] {
        if (commerce_) commerce_->clearCaptchaFeedback();
    };
    slider_->onChange = [this](double value) {
        offset_ = value;
        if (puzzle_) puzzle_->setOffset(value);
    };
    slider_->onRelease = [this](double value) {
        if (commerce_) commerce_->sendVerification(input_, value, purpose_);
    };
    blockLayout_->addWidget(slider_, 0, Qt::AlignLeft);
    hint_ = keyLabel(QStringLiteral("ui.6a3925148d4d66b8"), 10, QFont::Normal, Theme::muted(), block_);
    hint_->setWordWrap(true);
    blockLayout_->addWidget(hint_);
    setOffset(0);
    // The height follows the picture; the width stays.
    adjustSize();
}

void AccountVerificationSheet::setOffset(double offset) {
    offset_ = offset;
    if (puzzle_) puzzle_->setOffset(offset);
    if (slider_) slider_->setPosition(offset);
}
