#include "ViewKit/EmptyState.h"

#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

class SymbolPlate final : public QWidget {
  public:
    SymbolPlate(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(72, 72);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 22, 22);
        painter.fillPath(plate, Theme::soft());
        constexpr int glyph = 30;
        painter.drawPixmap(QPointF((width() - glyph) / 2.0, (height() - glyph) / 2.0),
                           SymbolSet::pixmap(symbol_, Theme::accent(), glyph, devicePixelRatioF()));
    }

  public:
    void setSymbol(const QString& symbol) {
        if (symbol == symbol_) return;
        symbol_ = symbol;
        update();
    }
    const QString& symbol() const { return symbol_; }

  private:
    QString symbol_;
};

namespace {

// A centred text that wraps at `lineWidth` (or the room it gets, when that is less) and is always as tall
// as its lines. A wrapped QLabel placed with an alignment gets the width of its own size hint, but the
// height the layout worked out for the whole row, one line where the label is wide enough. So the hint's
// width is measured by the same word wrapping that lays the label out: a width taken from the glyphs'
// advances can be a pixel short of what the wrapping needs (Arabic shaping is), and the label then breaks
// its one line into two inside a one-line height.
class CentredText final : public QLabel {
  public:
    CentredText(const QFont& font, const QColor& colour, int lineWidth, QWidget* parent)
        : QLabel(parent), lineWidth_(lineWidth) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignHCenter);
        setWordWrap(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
    }
    QSize sizeHint() const override {
        const int width = std::min(wrappedWidth(text()), lineWidth_);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // The longest word, so that a narrow room still breaks between words.
        int widest = 0;
        for (const QString& word : text().split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, wrappedWidth(word));
        const int width = std::min(widest, lineWidth_);
        return {width, heightForWidth(width)};
    }
    int heightForWidth(int width) const override {
        return QLabel::heightForWidth(std::min(width, lineWidth_));
    }

  private:
    // The width `text` takes on one line as the label's word wrapping measures it.
    int wrappedWidth(const QString& text) const {
        const QRect unbounded(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return fontMetrics().boundingRect(unbounded, Qt::TextWordWrap, text).width();
    }
    int lineWidth_;
};

}  // namespace

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(35, 35, 35, 35);
    layout->setSpacing(14);
    layout->addStretch(1);
    plate_ = new SymbolPlate(symbol, this);
    layout->addWidget(plate_, 0, Qt::AlignHCenter);
    title_ = new CentredText(Theme::font(18, QFont::DemiBold), Theme::ink(), QWIDGETSIZE_MAX, this);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = new CentredText(Theme::font(12), Theme::muted(), 380, this);
    layout->addWidget(detail_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setTexts(title, detail);
}

void EmptyState::setTexts(const QString& title, const QString& detail) {
    title_->setText(title);
    detail_->setText(detail);
}

void EmptyState::setSymbol(const QString& symbol) {
    plate_->setSymbol(symbol);
}

QString EmptyState::symbol() const {
    return plate_->symbol();
}

QString EmptyState::title() const {
    return title_->text();
}
QString EmptyState::detail() const {
    return detail_->text();
}
