#include "App/LiveViewKit.h"

#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

QLabel* plainLabel(double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    return plainLabel(Theme::font(size, weight), colour, parent);
}

QLabel* plainLabel(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setLabelColour(label, colour);
    return label;
}

QLabel* keyLabel(const QString& key, double size, QFont::Weight weight, const QColor& colour,
                 QWidget* parent) {
    QLabel* label = plainLabel(size, weight, colour, parent);
    setKeyText(label, key);
    return label;
}

void setLabelColour(QWidget* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}

void setKeyText(QLabel* label, const QString& key, const QStringList& arguments) {
    const QString text = L10n::tWith(key, arguments);
    label->setProperty("textKey", key);
    label->setProperty("textArguments", arguments);
    if (label->text() != text) label->setText(text);
}

void setKeyText(QAbstractButton* button, const QString& key, const QStringList& arguments) {
    button->setProperty("textKey", key);
    button->setProperty("textArguments", arguments);
    button->setText(L10n::tWith(key, arguments));
}

void addKeyItem(QComboBox* box, const QString& key, const QVariant& data) {
    box->addItem(L10n::t(key), data);
    box->setItemData(box->count() - 1, key, kItemTextKeyRole);
}

void setKeyHelp(QWidget* widget, const QString& key, const QStringList& arguments) {
    widget->setProperty("helpKey", key);
    widget->setProperty("helpArguments", arguments);
    const QString text = L10n::tWith(key, arguments);
    if (auto* button = qobject_cast<IconButton*>(widget)) {
        button->setHelp(text);
    } else {
        quickHelp(widget, text);
    }
}

void setKeyToolTip(QWidget* widget, const QString& key) {
    widget->setProperty("toolTipKey", key);
    widget->setToolTip(L10n::t(key));
}

void setKeyAccessibleName(QWidget* widget, const QString& key) {
    widget->setProperty("accessibleNameKey", key);
    widget->setAccessibleName(L10n::t(key));
}

void setKeyPlaceholder(QLineEdit* entry, const QString& key) {
    entry->setProperty("placeholderKey", key);
    entry->setPlaceholderText(L10n::t(key));
}

namespace {

void retextText(QWidget* widget) {
    const QString key = widget->property("textKey").toString();
    if (auto* empty = qobject_cast<EmptyState*>(widget)) {
        if (!key.isEmpty()) empty->setTexts(L10n::t(key), L10n::t(widget->property("detailKey").toString()));
        return;
    }
    if (key.isEmpty()) return;
    const QString text = L10n::tWith(key, widget->property("textArguments").toStringList());
    if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
        elided->setFullText(text);
    } else if (auto* symbol = qobject_cast<SymbolLabel*>(widget)) {
        symbol->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Rich-text labels are formatted by their views, which show them again themselves.
        if (label->textFormat() != Qt::RichText) label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        button->setText(text);
    }
}

void retextAttributes(QWidget* widget) {
    if (const QString key = widget->property("helpKey").toString(); !key.isEmpty())
        setKeyHelp(widget, key, widget->property("helpArguments").toStringList());
    if (const QString key = widget->property("toolTipKey").toString(); !key.isEmpty())
        widget->setToolTip(L10n::t(key));
    if (const QString key = widget->property("accessibleNameKey").toString(); !key.isEmpty())
        widget->setAccessibleName(L10n::t(key));
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        for (int i = 0; i < box->count(); ++i) {
            const QString key = box->itemData(i, kItemTextKeyRole).toString();
            if (!key.isEmpty()) box->setItemText(i, L10n::t(key));
        }
    }
    if (const QString key = widget->property("placeholderKey").toString(); !key.isEmpty()) {
        if (auto* entry = qobject_cast<QLineEdit*>(widget)) entry->setPlaceholderText(L10n::t(key));
    }
}

}  // namespace

void retextTree(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        retextText(widget);
        retextAttributes(widget);
    }
}

QLabel* symbolLabel(const QString& symbol, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    setSymbol(label, symbol, colour, size);
    return label;
}

void setSymbol(QLabel* label, const QString& symbol, const QColor& colour, int size) {
    label->setProperty("symbol", symbol);
    label->setFixedSize(size, size);
    label->setPixmap(SymbolSet::pixmap(symbol, colour, size, label->devicePixelRatioF()));
}

QWidget* ruleWidget(Qt::Orientation orientation, QWidget* parent, const QColor& colour) {
    auto* rule = new QWidget(parent);
    if (orientation == Qt::Horizontal) {
        rule->setFixedHeight(1);
    } else {
        rule->setFixedWidth(1);
    }
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, colour);
    rule->setPalette(palette);
    rule->setAutoFillBackground(true);
    return rule;
}

QProgressBar* busyBar(QSize size, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

SymbolText::SymbolText(const QString& symbol, double size, QFont::Weight weight, const QColor& colour,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour), symbolSize_(int(size) + 2) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    icon_ = symbolLabel(symbol, colour, symbolSize_, this);
    row->addWidget(icon_);
    text_ = plainLabel(size, weight, colour, this);
    row->addWidget(text_, 1);
}

void SymbolText::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    ::setSymbol(icon_, symbol_, colour_, symbolSize_);
}

void SymbolText::setKey(const QString& key, const QStringList& arguments) {
    setKeyText(text_, key, arguments);
}

void SymbolText::setText(const QString& text) {
    text_->setProperty("textKey", QVariant());
    if (text_->text() != text) text_->setText(text);
}

void SymbolText::setColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    setLabelColour(text_, colour);
    ::setSymbol(icon_, symbol_, colour_, symbolSize_);
}

void SyncOncePerPass::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, owner_, [this] {
        pending_ = false;
        sync_();
    });
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_), fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    // One line: line ends in the text would otherwise start new lines.
    QString line = full_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(width(), 0));
    if (text() != shown) setText(shown);
}
