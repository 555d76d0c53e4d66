#include "App/Subtitles/LegacySubtitleCell.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

LegacySubtitleCell::LegacySubtitleCell(std::function<Row(int)> row, QObject* parent)
    : QStyledItemDelegate(parent), row_(std::move(row)) {}

void LegacySubtitleCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Row row = row_(index.row());
    if (row.text == nullptr) return;
    painter->save();
    // The gap between rows is split around the row, as between the cells of a table.
    painter->translate(option.rect.left() + kInset, option.rect.top() + kRowGap / 2 + kInset);
    const QRectF clip(0, 0, option.rect.width() - 2 * kInset, row.height - 2 * kInset);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    painter->setClipRect(clip);
    row.text->documentLayout()->draw(painter, context);
    painter->restore();
}

QSize LegacySubtitleCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const Row row = row_(index.row());
    return QSize(row.width, int(std::ceil(row.height)) + kRowGap);
}
