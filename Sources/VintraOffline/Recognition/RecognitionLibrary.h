#pragma once
// The library as the recognition worker reads and writes it: its records and counts, an edit of one
// record in place, the failing of every pending record, and its way to disk. The model's library part
// implements it.
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

#include "ZuvuruvUdar/Library.h"

class RecognitionLibrary {
  public:
    virtual ~RecognitionLibrary() = default;
    virtual const Library& library() const = 0;
    virtual int pendingCount() const = 0;
    virtual int pendingCountOf(const QUuid& lectureID) const = 0;
    // Changes one record in place and saves (a debounced request).
    virtual void updateRecord(const QUuid& lectureID, const QUuid& recordID,
                              const std::function<void(Transcript&)>& change) = 0;
    // Fails every pending record with `error`; the ids of the records it failed. Saves nothing.
    virtual std::vector<QUuid> failPending(const QString& error) = 0;
    virtual void save() = 0;
    // Writes the library now.
    virtual QCoro::Task<> flush() = 0;
    virtual const std::optional<QString>& storageError() const = 0;
};
