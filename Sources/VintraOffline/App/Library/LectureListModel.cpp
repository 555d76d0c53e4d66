#include "App/Library/LectureListModel.h"

LectureListModel::Row LectureListModel::rowOf(const Lecture& lecture, const LibraryCounts::Counts& counts) {
    Row row;
    row.id = lecture.id;
    row.title = lecture.title;
    row.createdAt = lecture.createdAt.toDateTime();
    row.completed = counts.completed;
    row.isDemo = lecture.isDemo;
    row.hasSummary = lecture.summary.has_value();
    row.important = counts.important;
    return row;
}

LectureListModel::LectureListModel(QObject* parent) : QAbstractListModel(parent) {}

int LectureListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LectureListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& r = rows_[size_t(index.row())];
    // The title for accessibility and keyboard search; the delegate draws the rest from row().
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return r.title;
    return {};
}

void LectureListModel::setRows(std::vector<Row> rows) {
    if (rows == rows_) return;
    beginResetModel();
    rows_ = std::move(rows);
    ids_.clear();
    ids_.reserve(qsizetype(rows_.size()));
    positions_.clear();
    positions_.reserve(qsizetype(rows_.size()));
    for (const Row& r : rows_) {
        if (!positions_.contains(r.id)) positions_.insert(r.id, int(ids_.size()));  // the first row of an id
        ids_.append(r.id);
    }
    endResetModel();
}

bool LectureListModel::updateRow(const Row& row) {
    const int position = indexOf(row.id);
    if (position < 0 || rows_[size_t(position)] == row) return false;
    const bool retitled = rows_[size_t(position)].title != row.title;
    rows_[size_t(position)] = row;
    if (retitled) {
        const QModelIndex changed = index(position);
        emit dataChanged(changed, changed);
    }
    return true;
}

int LectureListModel::indexOf(const QUuid& id) const {
    return positions_.value(id, -1);
}

void LectureListModel::setMarks(const Marks& marks) {
    // No dataChanged: the marks change no row's size (the view repaints), and a change over every row
    // would make the list measure them all again.
    marks_ = marks;
}
