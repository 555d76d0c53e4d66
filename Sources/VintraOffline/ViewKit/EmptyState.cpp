#include "ViewKit/EmptyState.h"

#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

QLabel* label(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(35, 35, 35, 35);
    layout->setSpacing(14);
    layout->addStretch(1);
    plate_ = new SymbolPlate(symbol, this);
    layout->addWidget(plate_, 0, Qt::AlignHCenter);
    title_ = label(Theme::font(18, QFont::DemiBold), Theme::ink(), this);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = label(Theme::font(12), Theme::muted(), this);
    detail_->setWordWrap(true);
    detail_->setMaximumWidth(380);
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
