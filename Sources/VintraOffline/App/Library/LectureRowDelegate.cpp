#include "App/Library/LectureRowDelegate.h"

#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractItemView>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr int kLineSpacing = 10;   // between the three lines
constexpr int kTitleLeading = 4;   // between the two title lines
constexpr int kTickSize = 12;
constexpr int kTagPadX = 5;
constexpr int kTagPadY = 3;

QFont titleFont() {
    return Theme::font(12, QFont::DemiBold);
}
QFont dateFont() {
    return Theme::font(10);
}
QFont tagFont() {
    return Theme::font(8);
}
QFont starFont() {
    return Theme::font(9);
}

int tagLineHeight() {
    return std::max(QFontMetrics(tagFont()).height() + 2 * kTagPadY, QFontMetrics(starFont()).height());
}

const LectureListModel* listModel(const QModelIndex& index) {
    return qobject_cast<const LectureListModel*>(index.model());
}

// The width of a title in the title font, measured once per title: a layout of the list asks for the size
// of every row, and shaping thousands of titles again for each layout would cost more than everything else
// the page does. Shared by every list, because the page is built anew each time it is shown; bounded,
// because titles come and go.
int titleAdvance(const QFont& font, const QFontMetrics& metrics, const QString& title) {
    constexpr qsizetype kMaxKept = 20000;
    static QString fontKey;
    static QHash<QString, int> widths;
    if (fontKey != font.key() || widths.size() >= kMaxKept) {
        fontKey = font.key();
        widths.clear();
    }
    const auto found = widths.constFind(title);
    if (found != widths.cend()) return found.value();
    const int width = metrics.horizontalAdvance(title);
    widths.insert(title, width);
    return width;
}

int textWidth(int rowWidth, bool selecting) {
    return std::max(20, rowWidth - 2 * LectureRowDelegate::padding - (selecting ? kTickSize + 6 : 0) - 10);
}

}  // namespace

LectureRowDelegate::LectureRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), titleFont_(titleFont()), titleMetrics_(titleFont_),
      fixedHeight_(padding + kLineSpacing + QFontMetrics(dateFont()).height() + kLineSpacing + tagLineHeight() +
                   padding + gap) {}

QStringList LectureRowDelegate::titleLines(const QString& title, const QFont& font, int width) {
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int secondStart = -1;
    layout.beginLayout();
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (n == 1) secondStart = line.textStart();
        lines << title.mid(line.textStart(), line.textLength());
    }
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (lines.isEmpty()) return {QString()};
    // The second line carries the rest of the title, elided to the width.
    if (more) lines[1] = QFontMetrics(font).elidedText(title.mid(secondStart).simplified(), Qt::ElideRight, width);
    for (QString& line : lines) line = line.trimmed();
    return lines;
}

QStringList LectureRowDelegate::tags(const LectureListModel::Row& row) {
    QStringList result;
    if (row.isDemo) result << L10n::t(QStringLiteral("ui.75eac3360da79678"));
    if (row.hasSummary) result << L10n::t(QStringLiteral("ui.d202cdc30ceaa6bf"));
    if (row.important >= 1) result << QString::number(row.important);
    return result;
}

QSize LectureRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LectureListModel* model = listModel(index);
    if (!model) return QStyledItemDelegate::sizeHint(option, index);
    const auto& row = model->row(index.row());
    const int width = option.rect.width() > 0 ? option.rect.width() : 218;
    // One line when the title fits, else two (the second elided): no layout of the text is needed.
    const int lines =
        titleAdvance(titleFont_, titleMetrics_, row.title) <= textWidth(width, model->marks().selecting) ? 1 : 2;
    return QSize(width, fixedHeight_ + lines * titleMetrics_.height() + (lines - 1) * kTitleLeading);
}

void LectureRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const LectureListModel* model = listModel(index);
    if (!model) return;
    const auto& row = model->row(index.row());
    const auto& marks = model->marks();
    const bool current = marks.current == row.id;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option.rect).adjusted(0, 0, 0, -gap);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    painter->fillPath(shape, current ? Theme::soft() : Theme::withOpacity(Theme::background(), 0.3));
    const QColor ink = current ? Theme::accent() : Theme::ink();
    const bool rtl = option.direction == Qt::RightToLeft;
    QRect inner = box.toRect().adjusted(padding, padding, -padding, -padding);

    // Title line: tick, title, active dot.
    int x = inner.left();
    const QFontMetrics titleMetrics(titleFont());
    if (marks.selecting) {
        const QString symbol = model->ticked(row.id) ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        const int tickX = rtl ? inner.right() - kTickSize : x;
        painter->drawPixmap(tickX, inner.top() + (titleMetrics.height() - kTickSize) / 2,
                            SymbolSet::pixmap(symbol, ink, kTickSize, painter->device()->devicePixelRatioF()));
        x += kTickSize + 6;
    }
    const int width = textWidth(option.rect.width(), marks.selecting);
    const QStringList lines = titleLines(row.title, titleFont(), width);
    painter->setFont(titleFont());
    painter->setPen(ink);
    int y = inner.top();
    for (const QString& line : lines) {
        QRect lineRect(x, y, width, titleMetrics.height());
        if (rtl) lineRect.moveRight(inner.right() - (marks.selecting ? kTickSize + 6 : 0));
        painter->drawText(lineRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), line);
        y += titleMetrics.height() + kTitleLeading;
    }
    y -= kTitleLeading;
    if (marks.active == row.id) {
        const double dotX = rtl ? inner.left() : inner.right() - 5;
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::mint());
        painter->drawEllipse(QRectF(dotX, inner.top() + 4, 5, 5));
    }

    // Date line.
    y += kLineSpacing;
    const QFontMetrics dateMetrics(dateFont());
    const QRect dateRect(inner.left(), y, inner.width(), dateMetrics.height());
    painter->setFont(dateFont());
    painter->setPen(Theme::muted());
    const QString date = L10n::monthDay(row.createdAt);
    const QString count = L10n::t(QStringLiteral("ui.a9c8888921903065"), row.completed);
    painter->drawText(dateRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), date);
    painter->drawText(dateRect, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), count);
    y += dateMetrics.height() + kLineSpacing;

    // Tag line.
    const QFontMetrics tagMetrics(tagFont());
    int tagX = rtl ? inner.right() : inner.left();
    auto place = [&](int w) {
        const int left = rtl ? tagX - w : tagX;
        tagX = rtl ? tagX - w - 8 : tagX + w + 8;
        return left;
    };
    QStringList texts;
    if (row.isDemo) texts << L10n::t(QStringLiteral("ui.75eac3360da79678"));
    if (row.hasSummary) texts << L10n::t(QStringLiteral("ui.d202cdc30ceaa6bf"));
    for (const QString& tag : texts) {
        const int w = tagMetrics.horizontalAdvance(tag) + 2 * kTagPadX;
        const QRectF tagBox(place(w), y, w, tagMetrics.height() + 2 * kTagPadY);
        QPainterPath tagShape;
        tagShape.addRoundedRect(tagBox, 4, 4);
        painter->fillPath(tagShape, Theme::withOpacity(Theme::accent(), 0.06));
        painter->setFont(tagFont());
        painter->setPen(Theme::withOpacity(Theme::accent(), 0.8));
        painter->drawText(tagBox, Qt::AlignCenter, tag);
    }
    if (row.important >= 1) {
        const QString number = QString::number(row.important);
        const QFontMetrics starMetrics(starFont());
        const int star = starMetrics.height() - 2;
        const int w = star + 3 + starMetrics.horizontalAdvance(number);
        const int left = place(w);
        const QColor orange(255, 149, 0);
        const int starX = rtl ? left + w - star : left;
        painter->drawPixmap(starX, y + (tagLineHeight() - star) / 2,
                            SymbolSet::pixmap(QStringLiteral("star.fill"), orange, star,
                                              painter->device()->devicePixelRatioF()));
        painter->setFont(starFont());
        painter->setPen(orange);
        const QRect numberRect(rtl ? left : left + star + 3, y, starMetrics.horizontalAdvance(number), tagLineHeight());
        painter->drawText(numberRect, Qt::AlignVCenter, number);
    }
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange) {
        painter->setPen(QPen(Theme::withOpacity(Theme::accent(), 0.5), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
    }
    painter->restore();
}
