#include "App/LectureListModel.h"

LectureListModel::Row LectureListModel::rowOf(const Lecture& lecture) {
    Row row;
    row.id = lecture.id;
    row.title = lecture.title;
    row.createdAt = lecture.createdAt.toDateTime();
    // Counted in place: a list of the completed records per row would copy every record of the library.
    for (const Transcript& record : lecture.records) row.completed += record.state == Transcript::State::complete;
    row.isDemo = lecture.isDemo;
    row.hasSummary = lecture.summary.has_value();
    row.important = int(lecture.importantCount());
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
    endResetModel();
}

int LectureListModel::indexOf(const QUuid& id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) return int(i);
    }
    return -1;
}

QList<QUuid> LectureListModel::ids() const {
    QList<QUuid> result;
    result.reserve(qsizetype(rows_.size()));
    for (const Row& r : rows_) result.append(r.id);
    return result;
}

void LectureListModel::setMarks(const Marks& marks) {
    // No dataChanged: the marks change no row's size (the view repaints), and a change over every row
    // would make the list measure them all again.
    marks_ = marks;
}
