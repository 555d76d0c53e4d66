#include "App/Library/LibrarySelection.h"

void LibrarySelection::toggle(const QUuid& id) {
    if (ids_.remove(id)) return;
    if (ids_.size() >= limit) return;
    ids_.insert(id);
}

bool LibrarySelection::coversAll(const QList<QUuid>& visible) const {
    if (visible.isEmpty()) return false;
    for (const QUuid& id : visible) {
        if (!ids_.contains(id)) return false;
    }
    return true;
}

LibrarySelection::SelectAll LibrarySelection::selectAll(const QList<QUuid>& visible) {
    if (coversAll(visible)) {
        ids_.clear();
        return SelectAll::cleared;
    }
    QSet<QUuid> united = ids_;
    for (const QUuid& id : visible) united.insert(id);
    if (united.size() > limit) return SelectAll::overLimit;
    if (united.size() == ids_.size()) return SelectAll::unchanged;
    ids_ = std::move(united);
    return SelectAll::ticked;
}
