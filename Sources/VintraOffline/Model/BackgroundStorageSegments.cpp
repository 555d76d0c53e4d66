// The storage actor's segment-file operations, kept beside the model so that the services library does
// not depend on the capture library (which depends on services). They run one after another on the
// actor's segment worker, never behind a library write.
#include <exception>

#include "Capture/SegmentStore.h"
#include "Services/BackgroundStorage.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/LocalizedError.h"

SegmentStore& BackgroundStorage::segmentStore() {
    if (!segments_) segments_ = std::make_shared<SegmentStore>(directory_);
    return *segments_;
}

QCoro::Task<BackgroundStorage::SegmentWrite> BackgroundStorage::writeSegment(QUuid id,
                                                                             std::vector<float> samples) {
    // Kept until the write is over (registered before the first suspension: the task starts at once).
    const QString name = AudioFileNames::segmentName(id);
    auto kept = std::make_shared<const std::vector<float>>(std::move(samples));
    unwrittenSegments_.insert(name, kept);
    auto job = [this, id, name, kept]() -> SegmentWrite {
        try {
            if (seams_.beforeSegmentWrite) seams_.beforeSegmentWrite(name);
            return {segmentStore().writeSegment(id, *kept), {}};
        } catch (const LocalizedError& error) {
            return {std::nullopt, error.errorDescription()};
        } catch (const std::exception& error) {
            return {std::nullopt, QString::fromUtf8(error.what())};
        }
    };
    auto pending = runOn(segmentWorker_, std::move(job));
    SegmentWrite written = co_await pending;
    // Resumed only while this object lives. A later write of the same name keeps its own samples.
    if (unwrittenSegments_.value(name) == kept) unwrittenSegments_.remove(name);
    co_return written;
}

QCoro::Task<std::optional<QByteArray>> BackgroundStorage::readSegment(QString name, qint64 maxBytes) {
    if (const auto kept = unwrittenSegments_.value(name)) {
        std::optional<QByteArray> wav = SegmentStore::encode(*kept);
        if (wav && wav->size() > maxBytes) wav.reset();
        co_return wav;
    }
    auto job = [this, name, maxBytes]() -> std::optional<QByteArray> {
        try {
            return segmentStore().readSegment(name, maxBytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    auto pending = runOn(segmentWorker_, std::move(job));
    co_return co_await pending;
}

QCoro::Task<> BackgroundStorage::deleteSegment(QString name) {
    auto job = [this, name]() -> bool {
        try {
            if (seams_.beforeSegmentDelete) seams_.beforeSegmentDelete(name);
            segmentStore().deleteSegment(name);
        } catch (const std::exception&) {
            // A segment that cannot be removed stays behind; it is never read again once its record is done.
        }
        return true;
    };
    auto pending = runOn(segmentWorker_, std::move(job));
    co_await pending;
}
