#include "App/Sheets/NoteExportChoiceButtons.h"

#include "App/LiveViewKit.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kCardPadding = 18;
constexpr int kCardMinimumHeight = 82;
constexpr int kMarkSize = 16;
constexpr int kOptionPaddingX = 10;
constexpr int kOptionPaddingY = 12;
constexpr int kOptionMinimumHeight = 42;

QString noteExportContentTitleKey(NoteExportContent content) {
    switch (content) {
        case NoteExportContent::bilingual:
            return QStringLiteral("ui.009391ed0b611436");
        case NoteExportContent::source:
            return QStringLiteral("ui.54bf57d075cf81f2");
        case NoteExportContent::translation:
            return QStringLiteral("ui.db9416dee8bb9045");
    }
    return {};
}

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The rounded plate of a choice: soft fill and a 1.5 accent outline when selected, else white with a
// 1-wide line outline.
void paintPlate(QWidget* widget, bool selected, double radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = selected ? 1.5 : 1.0;
    const QRectF bounds = QRectF(widget->rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPainterPath plate;
    plate.addRoundedRect(bounds, radius, radius);
    painter.fillPath(plate, selected ? Theme::soft() : QColor(Qt::white));
    painter.setPen(QPen(selected ? Theme::accent() : Theme::line(), stroke));
    painter.drawPath(plate);
}

}  // namespace

ExportFormatCard::ExportFormatCard(ClassroomExportFormat format, const QString& descriptionKey, QWidget* parent)
    : QAbstractButton(parent), format_(format) {
    setObjectName(QStringLiteral("export.format.") + rawValue(format));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(displayName(format));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    row->setSpacing(12);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("export.format.mark"));
    mark_->setFixedSize(kMarkSize, kMarkSize);
    row->addWidget(mark_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(10);
    name_ = new QLabel(displayName(format), this);
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(Theme::font(15, QFont::DemiBold));
    setColour(name_, Theme::ink());
    texts->addWidget(name_);
    description_ = new QLabel(L10n::t(descriptionKey), this);
    description_->setObjectName(QStringLiteral("export.format.description"));
    description_->setTextFormat(Qt::PlainText);
    description_->setProperty("textKey", descriptionKey);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setFont(Theme::font(12));
    setColour(description_, Theme::muted());
    texts->addWidget(description_);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    connect(this, &QAbstractButton::toggled, this, &ExportFormatCard::render);
    render();
}

QSize ExportFormatCard::sizeHint() const {
    const QSize content = layout()->sizeHint();
    return QSize(content.width(), std::max(kCardMinimumHeight, content.height()));
}

QSize ExportFormatCard::minimumSizeHint() const {
    return QSize(layout()->minimumSize().width(), kCardMinimumHeight);
}

void ExportFormatCard::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    const int textWidth = std::max(1, width() - 2 * kCardPadding - kMarkSize - 12);
    const int descriptionHeight = description_->heightForWidth(textWidth);
    if (description_->minimumHeight() != descriptionHeight) description_->setMinimumHeight(descriptionHeight);
    const int wanted =
        std::max(kCardMinimumHeight, 2 * kCardPadding + name_->sizeHint().height() + 10 + descriptionHeight);
    if (minimumHeight() != wanted) setMinimumHeight(wanted);
}

void ExportFormatCard::paintEvent(QPaintEvent*) {
    paintPlate(this, isChecked(), 12);
}

void ExportFormatCard::render() {
    const bool selected = isChecked();
    const QString symbol = selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
    mark_->setProperty("symbol", symbol);
    mark_->setPixmap(
        SymbolSet::pixmap(symbol, selected ? Theme::accent() : Theme::muted(), kMarkSize, devicePixelRatioF()));
    setProperty("selected", selected);
    update();
}

ExportContentOption::ExportContentOption(NoteExportContent content, QWidget* parent)
    : QAbstractButton(parent), content_(content) {
    setObjectName(QStringLiteral("export.content.") + noteExportContentRawValue(content));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QString title = noteExportContentTitle(content);
    setKeyAccessibleName(this, noteExportContentTitleKey(content));

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(kOptionPaddingX, kOptionPaddingY, kOptionPaddingX, kOptionPaddingY);
    label_ = new QLabel(title, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setFont(Theme::font(13, QFont::Medium));
    label_->setProperty("textKey", noteExportContentTitleKey(content));
    box->addWidget(label_);

    connect(this, &QAbstractButton::toggled, this, &ExportContentOption::render);
    render();
}

QSize ExportContentOption::sizeHint() const {
    const QSize content = layout()->sizeHint();
    return QSize(content.width(), std::max(kOptionMinimumHeight, content.height()));
}

QSize ExportContentOption::minimumSizeHint() const {
    return QSize(kOptionPaddingX * 2 + label_->fontMetrics().averageCharWidth() * 4, kOptionMinimumHeight);
}

int ExportContentOption::heightForWidth(int width) const {
    // Grows to as many lines as the title needs; never truncated.
    const int text = label_->heightForWidth(std::max(1, width - 2 * kOptionPaddingX));
    return std::max(kOptionMinimumHeight, text + 2 * kOptionPaddingY);
}

void ExportContentOption::paintEvent(QPaintEvent*) {
    paintPlate(this, isChecked(), 10);
}

void ExportContentOption::render() {
    const bool selected = isChecked();
    setColour(label_, selected ? Theme::accent() : Theme::ink());
    setProperty("selected", selected);
    update();
}
