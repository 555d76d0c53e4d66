#include "App/Account/NativeAccountForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Account/AccountFeedback.h"
#include "App/Account/AccountSheetLook.h"
#include "App/Account/CodeCountdown.h"
#include "App/Account/PasswordVisibilityField.h"
#include "App/Account/VerificationSheetHost.h"
#include "App/LiveViewKit.h"
#include "Model/CommerceModel.h"
#include "ViewKit/CardFrame.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

struct ModeTexts {
    const char* title;
    const char* subtitle;
    const char* password;
    const char* button;
    const char* firstLink;
};

ModeTexts textsOf(AccountFormMode mode) {
    switch (mode) {
        case AccountFormMode::login:
            return {"ui.d1e9ccaf2eef3dea", "ui.0ebcd9bfc35e345c", "ui.a621ab606db2a11f", "ui.1e2df9c3075ae9e4",
                    "ui.679e917b16ef72d9"};
        case AccountFormMode::register_:
            return {"ui.9ff26db030a612e1", "ui.28d17d13a6c6e1f6", "ui.bd544f3f6f58da2f", "ui.f48d12cf530a7ffa",
                    "ui.747b0f9082e6e39a"};
        case AccountFormMode::reset:
            return {"ui.06eb15b75f0110f9", "ui.ea32af12925958ba", "ui.50d7074834110109", "ui.d70928debc2e80cd",
                    "ui.747b0f9082e6e39a"};
    }
    return textsOf(AccountFormMode::login);
}

QString key(const char* text) {
    return QString::fromLatin1(text);
}

QPushButton* linkButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::font(11));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                              .arg(Theme::accent().name()));
    return button;
}

void setButtonKey(QPushButton* button, const QString& key) {
    button->setProperty("textKey", key);
    button->setText(L10n::t(key));
}

QLineEdit* entry(const QString& objectName, QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(objectName);
    line->setFont(Theme::font(13));
    return line;
}

}  // namespace

NativeAccountForm::NativeAccountForm(CommerceModel* commerce, ModelClock& clock, QWidget* parent)
    : QWidget(parent), commerce_(commerce), clock_(clock) {
    setObjectName(QStringLiteral("account.form"));
    shownMode_ = commerce->accountMode();
    build();
    connect(commerce, &CommerceModel::accountFormChanged, this, &NativeAccountForm::sync);
    connect(commerce, &CommerceModel::busyChanged, this, &NativeAccountForm::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &NativeAccountForm::retext);
    transient_ = new TransientAccountFeedback(commerce, false, clock, this);
    verification_ = new VerificationSheetHost(
        commerce, clock, this, [this] { return input_; }, [this] { return purpose(); });
    retext();
    sync();
}

NativeAccountForm::~NativeAccountForm() = default;

QWidget* NativeAccountForm::fieldCard() const {
    return card_;
}

AccountPurpose NativeAccountForm::purpose() const {
    return commerce_ && commerce_->accountMode() == AccountFormMode::reset ? AccountPurpose::reset
                                                                          : AccountPurpose::register_;
}

void NativeAccountForm::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(17);
    title_ = plainLabel(24, QFont::DemiBold, Theme::ink(), this);
    title_->setObjectName(QStringLiteral("account.form.title"));
    column->addWidget(title_);
    subtitle_ = plainLabel(12, QFont::Normal, Theme::muted(), this);
    subtitle_->setObjectName(QStringLiteral("account.form.subtitle"));
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);

    card_ = new CardFrame(22, this);
    card_->setObjectName(QStringLiteral("account.form.card"));
    auto* fields = new QWidget;
    auto* stack = new QVBoxLayout(fields);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    email_ = entry(QStringLiteral("account.email"), fields);
    email_->setProperty("textKey", QStringLiteral("ui.2e412e03837f7df0"));
    email_->setProperty("contentType", QStringLiteral("username"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const bool changed = text != input_.userName;
        input_.userName = text;
        if (commerce_) commerce_->clearAccountFormFeedback();
        if (!changed) return;
        // Another address: a challenge or a code asked for the old one no longer applies.
        if (commerce_) commerce_->clearVerification();
        codeText_.clear();
        code_->clear();
    });
    stack->addWidget(email_);

    password_ = new PasswordVisibilityField(key(textsOf(shownMode_).password), QStringLiteral("account.password"),
                                            shownMode_ != AccountFormMode::login, fields);
    connect(password_, &PasswordVisibilityField::edited, this, [this](const QString& text) {
        passwordText_ = text;
        if (commerce_) commerce_->clearAccountFormFeedback();
    });
    connect(password_, &PasswordVisibilityField::submitted, this, &NativeAccountForm::submit);
    stack->addWidget(password_);

    confirmation_ = new PasswordVisibilityField(QStringLiteral("ui.6fde05a916c681da"),
                                                QStringLiteral("account.password.confirm"), true, fields);
    connect(confirmation_, &PasswordVisibilityField::edited, this, [this](const QString& text) {
        confirmationText_ = text;
        if (commerce_) commerce_->clearAccountFormFeedback();
    });
    connect(confirmation_, &PasswordVisibilityField::submitted, this, &NativeAccountForm::submit);
    stack->addWidget(confirmation_);

    codeRow_ = new QWidget(fields);
    auto* codeLayout = new QHBoxLayout(codeRow_);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    code_ = entry(QStringLiteral("account.code"), codeRow_);
    code_->setProperty("textKey", QStringLiteral("ui.bb015c60bafc8a96"));
    code_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
        codeText_ = text;
        if (commerce_) commerce_->clearAccountFormFeedback();
    });
    codeLayout->addWidget(code_, 1);
    codeButton_ = AccountSheetLook::secondaryButton(QStringLiteral("ui.3b91d186d44ec881"),
                                                    QStringLiteral("account.code.send"), codeRow_);
    connect(codeButton_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->beginVerification(input_);
    });
    codeLayout->addWidget(codeButton_);
    stack->addWidget(codeRow_);
    countdown_ = new CodeCountdown(
        codeButton_, clock_,
        [this] { return commerce_ ? commerce_->codeAvailableAt() : QDateTime(); }, {});

    submit_ = AccountSheetLook::primaryButton(key(textsOf(shownMode_).button), QStringLiteral("account.login"), fields);
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(submit_, &QPushButton::clicked, this, &NativeAccountForm::submit);
    stack->addWidget(submit_);

    auto* links = new QHBoxLayout;
    modeLink_ = linkButton(QStringLiteral("account.mode.switch"), fields);
    connect(modeLink_, &QPushButton::clicked, this, [this] {
        if (!commerce_) return;
        commerce_->changeAccountForm(commerce_->accountMode() == AccountFormMode::login ? AccountFormMode::register_
                                                                                        : AccountFormMode::login);
    });
    links->addWidget(modeLink_);
    links->addStretch(1);
    resetLink_ = linkButton(QStringLiteral("account.mode.reset"), fields);
    setButtonKey(resetLink_, QStringLiteral("ui.1d02d7f1c5c47735"));
    connect(resetLink_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->changeAccountForm(AccountFormMode::reset);
    });
    links->addWidget(resetLink_);
    stack->addLayout(links);

    footnote_ = keyLabel(QStringLiteral("ui.668a68cce55d292e"), 10, QFont::Normal, Theme::muted(), fields);
    footnote_->setWordWrap(true);
    stack->addWidget(footnote_);

    card_->setContent(fields);
    column->addWidget(card_);
}

void NativeAccountForm::sync() {
    if (!commerce_) return;
    const AccountFormMode mode = commerce_->accountMode();
    if (mode != shownMode_) {
        shownMode_ = mode;
        modeChanged();
    }
    const ModeTexts texts = textsOf(mode);
    setKeyText(title_, key(texts.title));
    setKeyText(subtitle_, key(texts.subtitle));
    password_->setTitleKey(key(texts.password));
    password_->setNewPassword(mode != AccountFormMode::login);
    setButtonKey(submit_, key(texts.button));
    setButtonKey(modeLink_, key(texts.firstLink));
    confirmation_->setVisible(mode == AccountFormMode::reset);
    codeRow_->setVisible(mode != AccountFormMode::login);
    resetLink_->setVisible(mode == AccountFormMode::login);
    card_->setEnabled(!commerce_->busy());
    countdown_->refresh();
}

void NativeAccountForm::modeChanged() {
    // A new mode starts with empty secrets, hidden again; the address stays.
    passwordText_.clear();
    confirmationText_.clear();
    codeText_.clear();
    password_->setText(QString());
    confirmation_->setText(QString());
    code_->clear();
    password_->resetVisibility();
    confirmation_->resetVisibility();
}

void NativeAccountForm::submit() {
    if (!commerce_ || commerce_->busy()) return;
    switch (commerce_->accountMode()) {
        case AccountFormMode::login:
            commerce_->login(input_, passwordText_);
            break;
        case AccountFormMode::register_:
            commerce_->submitAccount(input_, passwordText_, codeText_, std::nullopt);
            break;
        case AccountFormMode::reset:
            commerce_->submitAccount(input_, passwordText_, codeText_, confirmationText_);
            break;
    }
}

void NativeAccountForm::retext() {
    email_->setPlaceholderText(L10n::t(QStringLiteral("ui.2e412e03837f7df0")));
    email_->setAccessibleName(email_->placeholderText());
    code_->setPlaceholderText(L10n::t(QStringLiteral("ui.bb015c60bafc8a96")));
    code_->setAccessibleName(code_->placeholderText());
    password_->retext();
    confirmation_->retext();
    retextTree(this);
    applyAlignment();
    sync();
}

void NativeAccountForm::applyAlignment() {
    // Absolute: under Arabic the layout is already mirrored, and a leading or trailing alignment would be
    // mirrored again.
    const Qt::Alignment alignment = L10n::language() == InterfaceLanguage::arabic
                                        ? (Qt::AlignRight | Qt::AlignAbsolute)
                                        : (Qt::AlignLeft | Qt::AlignAbsolute);
    email_->setAlignment(alignment);
    code_->setAlignment(alignment);
    password_->setTextAlignment(alignment);
    confirmation_->setTextAlignment(alignment);
}
