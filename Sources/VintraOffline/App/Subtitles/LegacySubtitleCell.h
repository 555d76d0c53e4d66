#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QTextDocument;

// Draws a row of the table rendering: the coordinator's measured text, inset 2 on every side inside the
// row less its 20-point gap to the next row. Rows have the coordinator's measured height.
class LegacySubtitleCell final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    struct Row {
        const QTextDocument* text = nullptr;
        double height = 1;
        int width = 1;  // the row's full width
    };
    // The row's measured text and height by row index.
    explicit LegacySubtitleCell(std::function<Row(int)> row, QObject* parent = nullptr);

    static constexpr int kRowGap = 20;
    static constexpr int kInset = 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    std::function<Row(int)> row_;
};
