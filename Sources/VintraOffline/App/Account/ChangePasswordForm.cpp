#include "App/Account/ChangePasswordForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Account/AccountFeedback.h"
#include "App/Account/AccountSheetLook.h"
#include "App/Account/CodeCountdown.h"
#include "App/Account/PasswordVisibilityField.h"
#include "App/Account/VerificationSheetHost.h"
#include "App/LiveViewKit.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/CommerceModel.h"
#include "ViewKit/CardFrame.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QString userNameOf(const CommerceModel* commerce) {
    return commerce && commerce->account() ? commerce->account()->userName : QString();
}

}  // namespace

ChangePasswordForm::ChangePasswordForm(CommerceModel* commerce, ModelClock& clock, QWidget* parent)
    : QDialog(parent), commerce_(commerce), clock_(clock) {
    const AccountSheetLook::SheetFrame frame =
        AccountSheetLook::frameSheet(this, {.objectName = QStringLiteral("account.password.sheet"),
                                            .width = kWidth,
                                            .spacing = 17,
                                            .titleKey = QStringLiteral("ui.08d00806241183c5"),
                                            .titleSize = 24,
                                            .closeObjectName = QStringLiteral("password.change.close")});
    QVBoxLayout* column = frame.column;
    close_ = frame.close;
    connect(close_, &QPushButton::clicked, this, &ChangePasswordForm::reject);

    subtitle_ = keyLabel(QStringLiteral("ui.88c6f865e68e20d1"), 12, QFont::Normal, Theme::muted(), this);
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);

    error_ = new SymbolText(QStringLiteral("exclamationmark.circle"), 11, QFont::Normal, kSystemOrange, this);
    error_->setObjectName(QStringLiteral("password.change.error"));
    error_->text()->setWordWrap(true);
    column->addWidget(error_);
    message_ = plainLabel(11, QFont::Normal, Theme::muted(), this);
    message_->setObjectName(QStringLiteral("password.change.message"));
    message_->setWordWrap(true);
    column->addWidget(message_);

    auto* card = new CardFrame(22, this);
    card_ = card;
    auto* fields = new QWidget;
    auto* stack = new QVBoxLayout(fields);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* accountBlock = new QVBoxLayout;
    accountBlock->setSpacing(5);
    accountBlock->setContentsMargins(0, 0, 0, 2);
    accountBlock->addWidget(keyLabel(QStringLiteral("ui.e43326c6df966579"), 11, QFont::Normal, Theme::muted(), fields));
    userName_ = plainLabel(13, QFont::Medium, Theme::ink(), fields);
    userName_->setObjectName(QStringLiteral("password.change.email"));
    userName_->setWordWrap(true);
    userName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accountBlock->addWidget(userName_);
    stack->addLayout(accountBlock);

    old_ = new PasswordVisibilityField(QStringLiteral("ui.6bdb727f1e5da30a"), QStringLiteral("password.change.old"),
                                       false, fields);
    new_ = new PasswordVisibilityField(QStringLiteral("ui.50d7074834110109"), QStringLiteral("password.change.new"),
                                       true, fields);
    confirmation_ = new PasswordVisibilityField(QStringLiteral("ui.6fde05a916c681da"),
                                                QStringLiteral("password.change.confirm"), true, fields);
    for (PasswordVisibilityField* field : {old_, new_, confirmation_}) {
        connect(field, &PasswordVisibilityField::submitted, this, &ChangePasswordForm::submit);
        stack->addWidget(field);
    }

    auto* codeRow = new QHBoxLayout;
    code_ = new QLineEdit(fields);
    code_->setObjectName(QStringLiteral("password.change.code"));
    code_->setFont(Theme::font(13));
    code_->setProperty("textKey", QStringLiteral("ui.bb015c60bafc8a96"));
    code_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    codeRow->addWidget(code_, 1);
    codeButton_ = AccountSheetLook::secondaryButton(QStringLiteral("ui.3b91d186d44ec881"),
                                                    QStringLiteral("password.change.code.send"), fields);
    connect(codeButton_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->beginVerification(AccountInput{userNameOf(commerce_)}, AccountPurpose::changePassword);
    });
    codeRow->addWidget(codeButton_);
    stack->addLayout(codeRow);
    countdown_ = new CodeCountdown(
        codeButton_, clock_, [this] { return commerce_ ? commerce_->codeAvailableAt() : QDateTime(); },
        [this] { return commerce_ && commerce_->account().has_value(); });

    submit_ = AccountSheetLook::primaryButton(QStringLiteral("ui.4c62c9c5a5368d5b"),
                                              QStringLiteral("password.change.submit"), fields);
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* submitRow = new QHBoxLayout(submit_);
    submitRow->setContentsMargins(13, 0, 0, 0);
    spinner_ = busyBar(QSize(14, 14), submit_);
    submitRow->addWidget(spinner_);
    submitRow->addStretch(1);
    connect(submit_, &QPushButton::clicked, this, &ChangePasswordForm::submit);
    stack->addWidget(submit_);
    card->setContent(fields);
    column->addWidget(card);

    new AccountErrorAlertPresenter(commerce, AccountAlertScope::changePassword, this);
    verification_ = new VerificationSheetHost(
        commerce, clock, this, [this] { return AccountInput{userNameOf(commerce_)}; },
        [] { return AccountPurpose::changePassword; });
    connect(commerce, &CommerceModel::accountFormChanged, this, &ChangePasswordForm::sync);
    connect(commerce, &CommerceModel::feedbackChanged, this, &ChangePasswordForm::sync);
    connect(commerce, &CommerceModel::busyChanged, this, &ChangePasswordForm::sync);
    connect(commerce, &CommerceModel::operationChanged, this, &ChangePasswordForm::sync);
    connect(commerce, &CommercePort::accountChanged, this, &ChangePasswordForm::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &ChangePasswordForm::retext);
    succeededShown_ = commerce->passwordChangeSucceeded();
    retext();
    AccountSheetLook::withoutDefaultButtons(this);
}

ChangePasswordForm::~ChangePasswordForm() = default;

bool ChangePasswordForm::locked() const {
    return commerce_ && (commerce_->busy() || commerce_->passwordChangeSucceeded());
}

QMessageBox* ChangePasswordForm::successAlert() const {
    return success_;
}

void ChangePasswordForm::submit() {
    if (!commerce_ || locked()) return;
    commerce_->changePassword(old_->text(), new_->text(), confirmation_->text(), code_->text());
}

void ChangePasswordForm::reject() {
    if (locked()) return;
    emit closeRequested();
}

void ChangePasswordForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

void ChangePasswordForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing starts clean: nothing typed before, no challenge of an earlier attempt.
    emptyFields();
    if (commerce_) commerce_->clearVerification();
}

void ChangePasswordForm::emptyFields() {
    for (PasswordVisibilityField* field : {old_, new_, confirmation_}) field->setText(QString());
    code_->clear();
}

void ChangePasswordForm::sync() {
    if (!commerce_) return;
    const bool busy = commerce_->busy();
    const bool lockedNow = locked();
    close_->setEnabled(!lockedNow);
    card_->setEnabled(!lockedNow);
    userName_->setText(userNameOf(commerce_));
    const std::optional<QString>& error = commerce_->error();
    const std::optional<QString>& message = commerce_->message();
    error_->setVisible(error.has_value());
    if (error) error_->setText(storedTextShown(*error));
    message_->setVisible(!error && message);
    message_->setText(!error && message ? storedTextShown(*message) : QString());
    spinner_->setVisible(busy);
    if (busy) {
        submit_->setProperty("textKey", QVariant());
        submit_->setText(L10n::display(commerce_->operation()));
    } else {
        submit_->setProperty("textKey", QStringLiteral("ui.4c62c9c5a5368d5b"));
        submit_->setText(L10n::t(QStringLiteral("ui.4c62c9c5a5368d5b")));
    }
    countdown_->refresh();
    const bool succeeded = commerce_->passwordChangeSucceeded();
    if (succeeded && !succeededShown_) showSuccess();
    succeededShown_ = succeeded;
}

void ChangePasswordForm::showSuccess() {
    emptyFields();
    if (success_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("password.change.success"));
    box->setWindowTitle(L10n::t(QStringLiteral("ui.c5299b8223227447")));
    box->setProperty("textKey", QStringLiteral("ui.c5299b8223227447"));
    box->setText(L10n::t(QStringLiteral("ui.c5299b8223227447")));
    box->setInformativeText(L10n::t(QStringLiteral("ui.34f351c005360a17")));
    box->setWindowModality(Qt::WindowModal);
    QPushButton* confirm = box->addButton(L10n::t(QStringLiteral("ui.be3bef5c0f31a03a")), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("password.change.success.confirm"));
    // The one button is the alert's default: Return confirms.
    box->setDefaultButton(confirm);
    box->setEscapeButton(confirm);
    success_ = box;
    connect(box, &QDialog::finished, this, [this, box] {
        if (SheetPresenter::attachedSheet(this) == box) SheetPresenter::detach(this);
        box->deleteLater();
        if (commerce_) commerce_->confirmPasswordChange();
    });
    SheetPresenter::attach(this, box);
    box->open();
}

void ChangePasswordForm::retext() {
    code_->setPlaceholderText(L10n::t(QStringLiteral("ui.bb015c60bafc8a96")));
    code_->setAccessibleName(code_->placeholderText());
    for (PasswordVisibilityField* field : {old_, new_, confirmation_}) field->retext();
    retextTree(this);
    applyAlignment();
    sync();
}

void ChangePasswordForm::applyAlignment() {
    const Qt::Alignment alignment = L10n::language() == InterfaceLanguage::arabic
                                        ? (Qt::AlignRight | Qt::AlignAbsolute)
                                        : (Qt::AlignLeft | Qt::AlignAbsolute);
    code_->setAlignment(alignment);
    for (PasswordVisibilityField* field : {old_, new_, confirmation_}) field->setTextAlignment(alignment);
}
