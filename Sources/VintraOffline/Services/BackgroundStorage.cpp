#include "Services/BackgroundStorage.h"

#include <QDir>

#include <exception>

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/LocalizedError.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

QString describe(const std::exception& error) {
    if (auto* localized = dynamic_cast<const LocalizedError*>(&error)) return localized->errorDescription();
    return QString::fromUtf8(error.what());
}

}  // namespace

BackgroundStorage::BackgroundStorage(const QString& directory, Seams seams, QObject* parent)
    : QObject(parent),
      directory_(directory),
      seams_(std::move(seams)),
      store_(std::make_unique<LibraryStore>(directory)) {
    worker_ = startWorker(thread_, QStringLiteral("BackgroundStorage"));
    segmentWorker_ = startWorker(segmentThread_, QStringLiteral("SegmentStorage"));
}

BackgroundStorage::~BackgroundStorage() {
    stopWorker(segmentWorker_, segmentThread_);
    stopWorker(worker_, thread_);
}

QObject* BackgroundStorage::startWorker(QThread& thread, const QString& name) {
    thread.setObjectName(name);
    auto* worker = new QObject;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    return worker;
}

void BackgroundStorage::stopWorker(QObject* worker, QThread& thread) {
    // Queued after every job already handed over, so those still run to the end.
    QMetaObject::invokeMethod(
        worker, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    thread.wait();
}

BackgroundStorage::Outcome BackgroundStorage::guardedSave(const Library& library,
                                                          bool recoveringCorruptFile) {
    try {
        if (seams_.beforeLibraryWrite) seams_.beforeLibraryWrite();
        store_->save(library, recoveringCorruptFile);
        return {};
    } catch (const std::exception& error) {
        return {false, describe(error)};
    } catch (...) {
        return {false, QStringLiteral("unknown storage failure")};
    }
}

QCoro::Task<BackgroundStorage::Outcome> BackgroundStorage::saveLibrary(Library library,
                                                                       bool recoveringCorruptFile) {
    // Jobs are named before they are awaited: the compiler destroys a lambda written inside a co_await
    // expression twice.
    auto job = [this, library = std::move(library), recoveringCorruptFile] {
        return guardedSave(library, recoveringCorruptFile);
    };
    auto pending = run(std::move(job));
    co_return co_await pending;
}

QCoro::Task<BackgroundStorage::RetryOutcome> BackgroundStorage::reloadAndSave(
    std::optional<Library> current) {
    auto job = [this, current = std::move(current)] {
        RetryOutcome outcome;
        if (current) {
            outcome.written = *current;
        } else {
            try {
                Library loaded = store_->load();
                if (!loaded.selectedID && !loaded.lectures.empty())
                    loaded.selectedID = loaded.lectures.front().id;
                outcome.loaded = loaded;
                outcome.written = std::move(loaded);
            } catch (const std::exception& error) {
                outcome.loadError = describe(error);
                return outcome;
            }
        }
        outcome.save = guardedSave(outcome.written, true);
        return outcome;
    };
    auto pending = run(std::move(job));
    co_return co_await pending;
}

QCoro::Task<BackgroundStorage::Outcome> BackgroundStorage::writeLibraryCopy(Library library,
                                                                            QString fileName) {
    auto job = [this, library = std::move(library), fileName]() -> Outcome {
        try {
            if (seams_.beforeLibraryWrite) seams_.beforeLibraryWrite();
            writeFileAtomically(QDir(directory_).filePath(fileName), encodeJsonStrict(library.toJson(), 2));
            return {};
        } catch (const std::exception& error) {
            return {false, describe(error)};
        }
    };
    auto pending = run(std::move(job));
    co_return co_await pending;
}
