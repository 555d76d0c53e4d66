#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

#include "Model/LibraryCounts.h"
#include "ZuvuruvUdar/Lecture.h"
#include "ZuvuruvUdar/Transcript.h"

// The rows of the library's lecture list: what a row shows of each visible lecture, in list order, and the
// marks that change without a new list (current lecture, active lecture, selection mode and ticks).
class LectureListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    struct Row {
        QUuid id;
        QString title;
        QDateTime createdAt;
        int completed = 0;
        bool isDemo = false;
        bool hasSummary = false;
        int important = 0;
        bool operator==(const Row&) const = default;
    };
    // The row of a lecture, with its counts as the model keeps them (a row walks no records).
    static Row rowOf(const Lecture& lecture, const LibraryCounts::Counts& counts);

    explicit LectureListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces the rows; nothing happens when they are the same.
    void setRows(std::vector<Row> rows);
    // Replaces the row of `row.id` (its lecture changed in place); false for an id without a row or an
    // unchanged row. Only a new title is told as a data change: it is the one value data() gives and the
    // one that can change a row's height, and a data change makes the list measure every row again. For
    // the rest the owner repaints the list, as for the marks.
    bool updateRow(const Row& row);
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_[size_t(index)]; }
    // The row of an id, -1 for none; constant time, the page asks on every render.
    int indexOf(const QUuid& id) const;
    const QList<QUuid>& ids() const { return ids_; }

    struct Marks {
        std::optional<QUuid> current;
        std::optional<QUuid> active;
        bool selecting = false;
        const QSet<QUuid>* ticked = nullptr;
    };
    // The owner repaints the list afterwards; a change of `selecting` also needs a new layout.
    void setMarks(const Marks& marks);
    const Marks& marks() const { return marks_; }
    bool ticked(const QUuid& id) const { return marks_.ticked && marks_.ticked->contains(id); }

  private:
    std::vector<Row> rows_;
    QList<QUuid> ids_;             // the rows' ids in order
    QHash<QUuid, int> positions_;  // id -> row
    Marks marks_;
};
