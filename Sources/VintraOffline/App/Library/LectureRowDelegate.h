#pragma once

#include <QFontMetrics>
#include <QStyledItemDelegate>

#include "App/Library/LectureListModel.h"

// Draws a lecture row of the library list: the tick (in selection mode), the title in at most two elided
// lines and the active dot; the month and day with the record count; the demo, summary and important
// tags. The current lecture is accent on the soft fill. Everything is painted: a row is one button.
class LectureRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int padding = 13;
    static constexpr int gap = 6;  // between rows

    explicit LectureRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The title as shown in a text width: at most two lines, the second elided.
    static QStringList titleLines(const QString& title, const QFont& font, int width);
    // The texts of the tag line, in order (the important count last).
    static QStringList tags(const LectureListModel::Row& row);

  private:
    // Measured once: a long list asks for thousands of row sizes per layout.
    QFont titleFont_;
    QFontMetrics titleMetrics_;
    int fixedHeight_;  // everything of a row but its title lines
};
