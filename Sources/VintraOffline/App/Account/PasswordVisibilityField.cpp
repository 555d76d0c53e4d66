#include "App/Account/PasswordVisibilityField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "Services/AccountInput.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// The echo mode resets the input-method hints; a shown password is still sensitive and never predicted.
void applyEchoMode(QLineEdit* entry, bool revealed) {
    entry->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    entry->setInputMethodHints(entry->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

}  // namespace

PasswordVisibilityField::PasswordVisibilityField(const QString& titleKey, const QString& identifier, bool newPassword,
                                                 QWidget* parent)
    : QWidget(parent), titleKey_(titleKey), newPassword_(newPassword) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    entry_ = new QLineEdit(this);
    entry_->setObjectName(identifier);
    applyEchoMode(entry_, false);
    entry_->setProperty("contentType", newPassword ? QStringLiteral("newPassword") : QStringLiteral("password"));
    entry_->setFont(Theme::font(13));
    row->addWidget(entry_, 1);
    eye_ = new QToolButton(this);
    eye_->setObjectName(identifier + QStringLiteral(".visibility"));
    eye_->setFocusPolicy(Qt::NoFocus);
    eye_->setAutoRaise(true);
    eye_->setFixedSize(26, 24);
    eye_->setIconSize(QSize(16, 16));
    row->addWidget(eye_);
    connect(entry_, &QLineEdit::textEdited, this, &PasswordVisibilityField::userEdited);
    connect(entry_, &QLineEdit::returnPressed, this, &PasswordVisibilityField::submitted);
    connect(eye_, &QToolButton::clicked, this, [this] { setRevealed(!revealed_); });
    render();
}

QString PasswordVisibilityField::text() const {
    return entry_->text();
}

void PasswordVisibilityField::setText(const QString& text) {
    const QString normalized = AccountInput::normalizedPassword(text);
    if (entry_->text() != normalized) entry_->setText(normalized);
}

void PasswordVisibilityField::userEdited(const QString& text) {
    const QString normalized = AccountInput::normalizedPassword(text);
    if (normalized != text) {
        // Keep the cursor where it was, less the white space removed before it.
        const int cursor = entry_->cursorPosition();
        const int removedBefore = int(text.left(cursor).size() - AccountInput::normalizedPassword(text.left(cursor)).size());
        entry_->setText(normalized);
        entry_->setCursorPosition(cursor - removedBefore);
    }
    emit edited(normalized);
}

void PasswordVisibilityField::setRevealed(bool revealed) {
    if (revealed_ == revealed) return;
    const bool focused = entry_->hasFocus();
    revealed_ = revealed;
    // One entry whose echo mode changes: the text and the cursor stay.
    const int cursor = entry_->cursorPosition();
    applyEchoMode(entry_, revealed);
    entry_->setCursorPosition(cursor);
    render();
    // Showing the password puts the focus in the entry; hiding it keeps the focus only where it was.
    if (revealed || focused) entry_->setFocus(Qt::OtherFocusReason);
}

void PasswordVisibilityField::resetVisibility() {
    revealed_ = false;
    applyEchoMode(entry_, false);
    render();
}

void PasswordVisibilityField::retext() {
    render();
}

void PasswordVisibilityField::setTitleKey(const QString& titleKey) {
    titleKey_ = titleKey;
    render();
}

void PasswordVisibilityField::setNewPassword(bool newPassword) {
    newPassword_ = newPassword;
    entry_->setProperty("contentType", newPassword ? QStringLiteral("newPassword") : QStringLiteral("password"));
}

void PasswordVisibilityField::setTextAlignment(Qt::Alignment alignment) {
    entry_->setAlignment(alignment);
}

void PasswordVisibilityField::render() {
    const QString title = L10n::t(titleKey_);
    entry_->setPlaceholderText(title);
    entry_->setAccessibleName(title);
    entry_->setProperty("textKey", titleKey_);
    const QString symbol = revealed_ ? QStringLiteral("eye") : QStringLiteral("eye.slash");
    eye_->setProperty("symbol", symbol);
    eye_->setIcon(QIcon(SymbolSet::pixmap(symbol, Theme::muted(), 16, devicePixelRatioF())));
    const QString helpKey = revealed_ ? QStringLiteral("ui.dd1d07bd9ceb7f82") : QStringLiteral("ui.ffe21a671190323e");
    const QString nameKey = revealed_ ? QStringLiteral("ui.145219e726b87790") : QStringLiteral("ui.4e1449e7d5e50593");
    const QString help = L10n::t(helpKey);
    quickHelp(eye_, help);
    eye_->setToolTip(QString());
    eye_->setAccessibleDescription(help);
    eye_->setAccessibleName(L10n::t(nameKey) + title);
    eye_->setProperty("textKey", nameKey);
    eye_->setProperty("helpKey", helpKey);
}
