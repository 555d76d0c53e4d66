#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

// The ticks of the library's selection mode: a set of lecture ids bounded at 5,000, the size of one
// deletion request. Ticks of lectures the search hides stay, and count.
class LibrarySelection {
  public:
    static constexpr int limit = 5000;

    const QSet<QUuid>& ids() const { return ids_; }
    bool contains(const QUuid& id) const { return ids_.contains(id); }
    void clear() { ids_.clear(); }
    void remove(const QSet<QUuid>& ids) { ids_.subtract(ids); }

    // A tap: unticks a ticked id; ticks another unless 5,000 are ticked (then nothing, without a message).
    void toggle(const QUuid& id);
    // Every visible lecture ticked (a non-empty list only).
    bool coversAll(const QList<QUuid>& visible) const;
    enum class SelectAll { cleared, ticked, unchanged, overLimit };
    // Deselect all when every visible lecture is ticked (hidden ticks go too); otherwise the union with the
    // visible ids, refused when it would hold more than 5,000.
    SelectAll selectAll(const QList<QUuid>& visible);

  private:
    QSet<QUuid> ids_;
};
