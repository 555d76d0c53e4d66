#include "Recognition/RecognitionQueue.h"

#include <utility>

#include "Services/AppError.h"
#include "Services/BackgroundStorage.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr qint64 maxSegmentBytes = 4 * 1024 * 1024;  // segments stay under 1 MB
constexpr double connectionPollSeconds = 0.25;

struct PendingRecord {
    QUuid lectureID;
    Transcript record;
    LectureLanguage source = LectureLanguage::automatic;
    LectureLanguage target = LectureLanguage::English;
};

std::optional<PendingRecord> firstPending(const RecognitionLibrary& library) {
    if (library.pendingCount() == 0) return std::nullopt;
    for (const Lecture& lecture : library.library().lectures) {
        if (library.pendingCountOf(lecture.id) == 0) continue;
        for (const Transcript& record : lecture.records) {
            if (record.state != Transcript::State::pending) continue;
            return PendingRecord{lecture.id, record, record.recognitionSourceLanguage.value_or(lecture.sourceLanguage),
                                 record.recognitionTargetLanguage.value_or(lecture.targetLanguage)};
        }
    }
    return std::nullopt;
}

}  // namespace

RecognitionQueue::RecognitionQueue(Context context) : context_(std::move(context)) {}

RecognitionQueue::~RecognitionQueue() = default;

void RecognitionQueue::process() {
    if (running_ || context_.shuttingDown()) return;
    running_ = true;
    cancel_ = CancelToken::make();
    task_.emplace(run(cancel_));
}

void RecognitionQueue::stop() {
    if (cancel_) cancel_->cancel();
    cancel_.reset();
    running_ = false;
}

void RecognitionQueue::cancel() {
    stop();
    context_.pauseLiveTranslation(false);
    const std::vector<QUuid> cancelled = context_.library.failPending(L10n::t(QStringLiteral("ui.e684e60f2df50a8e")));
    for (const QUuid& id : cancelled) context_.settle(id);
    context_.library.save();
}

void RecognitionQueue::retry(const QUuid& lectureID, const QUuid& recordID) {
    context_.library.updateRecord(lectureID, recordID, [](Transcript& target) {
        target.state = Transcript::State::pending;
        target.error.reset();
    });
}

void RecognitionQueue::fail(const QUuid& lectureID, const QUuid& id, const QString& message) {
    context_.library.updateRecord(lectureID, id, [&](Transcript& record) {
        record.state = Transcript::State::failed;
        record.error = ModelDisplayPrivacy::userFacing(message);
    });
}

QCoro::Task<> RecognitionQueue::run(std::shared_ptr<CancelToken> token) {
    const std::weak_ptr<bool> alive = alive_;
    auto clock = context_.clock;  // the frame keeps the clock of a pending sleep alive
    RecognitionLibrary& library = context_.library;
    std::shared_ptr<InferenceRequestsPort> engine;
    QString engineAddress;
    while (!token->cancelled() && !context_.shuttingDown()) {
        // A connection attempt decides whether the engine is there; segments captured at start-up wait.
        if (context_.connecting()) {
            co_await sleepFor(*clock, connectionPollSeconds, token);
            if (alive.expired()) co_return;
            continue;
        }
        const std::optional<PendingRecord> next = firstPending(library);
        if (!next) break;
        const QUuid id = next->record.id;
        std::optional<QByteArray> wav;
        if (next->record.audioFile) {
            auto reading = context_.storage.readSegment(*next->record.audioFile, maxSegmentBytes);
            wav = co_await reading;
            if (alive.expired()) co_return;
            if (token->cancelled()) break;
        }
        if (!wav || wav->isEmpty()) {
            fail(next->lectureID, id, L10n::t(QStringLiteral("recognition.segmentMissing")));
            context_.settle(id);
            continue;
        }
        context_.pauseLiveTranslation(true);
        InferenceRequestsPort::Outcome<RecognitionResult> outcome;
        if (!context_.engineReady()) {
            // Never waits for an engine: the record fails now and can be retried once one is connected.
            outcome = std::make_exception_ptr(AppError(L10n::t(QStringLiteral("ui.93ae902da0d34f75"))));
        } else {
            try {
                // One connection for the worker's run: a fresh one per record pays the network stack's
                // set-up on every request.
                const QString address = context_.address();
                if (!engine || engineAddress != address) {
                    engine = context_.inference(address);
                    engineAddress = address;
                }
                auto recognising = engine->recognize(*wav, next->source, next->target, token);
                outcome = co_await recognising;
                if (alive.expired()) co_return;
            } catch (const std::exception&) {
                outcome = std::current_exception();
            }
        }
        // Cancelled (shutdown or cancel): the record's fate is the canceller's.
        if (token->cancelled()) break;
        if (auto* result = std::get_if<RecognitionResult>(&outcome)) {
            library.updateRecord(next->lectureID, id, [&](Transcript& record) {
                record.source = result->text;
                record.translation = result->translation;
                record.state = Transcript::State::complete;
                record.error.reset();
            });
            if (next->record.audioFile) releaseSegment(next->lectureID, id, *next->record.audioFile);
        } else {
            fail(next->lectureID, id, ModelDisplayPrivacy::error(std::get<std::exception_ptr>(outcome)));
        }
        context_.settle(id);
    }
    if (alive.expired() || token != cancel_) co_return;
    context_.pauseLiveTranslation(false);
    running_ = false;
}

// The segment goes only once library.json holds the texts, and never with a storage error. That takes
// a whole library write: the next record is recognised meanwhile, and the records recognised during one
// write share the next.
void RecognitionQueue::releaseSegment(const QUuid& lectureID, const QUuid& recordID, const QString& file) {
    segmentReleases_.push_back({lectureID, recordID, file});
    if (releasingSegments_) return;
    releasingSegments_ = true;
    segmentReleaseTask_.emplace(releaseSegments());
}

QCoro::Task<> RecognitionQueue::releaseSegments() {
    const std::weak_ptr<bool> alive = alive_;
    RecognitionLibrary& library = context_.library;
    while (!segmentReleases_.empty()) {
        const std::vector<SegmentRelease> batch = std::exchange(segmentReleases_, {});
        auto flushing = library.flush();
        co_await flushing;
        if (alive.expired()) co_return;
        if (library.storageError()) continue;
        for (const SegmentRelease& release : batch) {
            auto deleting = context_.storage.deleteSegment(release.file);
            co_await deleting;
            if (alive.expired()) co_return;
            library.updateRecord(release.lectureID, release.recordID,
                                 [](Transcript& record) { record.audioFile.reset(); });
        }
    }
    releasingSegments_ = false;
}
