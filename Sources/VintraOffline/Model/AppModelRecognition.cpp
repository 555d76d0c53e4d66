// The one recognition worker: pending records in library order, each recognised, stored and only then
// rid of its segment file (beside the next record's recognition); its cancel and the retry of a failed
// record.
#include <QPointer>

#include <utility>

#include "Model/AppModel.h"
#include "Model/InferenceAwait.h"
#include "Services/AppError.h"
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

std::optional<PendingRecord> firstPending(const Library& library) {
    for (const Lecture& lecture : library.lectures) {
        for (const Transcript& record : lecture.records) {
            if (record.state != Transcript::State::pending) continue;
            return PendingRecord{lecture.id, record, record.recognitionSourceLanguage.value_or(lecture.sourceLanguage),
                                 record.recognitionTargetLanguage.value_or(lecture.targetLanguage)};
        }
    }
    return std::nullopt;
}

QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return ModelDisplayPrivacy::error(error);
    } catch (...) {
        return QString();
    }
}

}  // namespace

void AppModel::processQueue() {
    if (pendingCount() == 0) return;
    if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    if (recognitionRunning_ || shuttingDown_) return;
    recognitionRunning_ = true;
    recognitionCancel_ = CancelToken::make();
    recognitionTask_.emplace(runRecognition(recognitionCancel_));
}

QCoro::Task<> AppModel::runRecognition(std::shared_ptr<CancelToken> token) {
    QPointer<AppModel> self = this;
    auto clock = clock_;
    auto fail = [this](const QUuid& lectureID, const QUuid& id, const QString& message) {
        updateRecord(lectureID, id, [&](Transcript& record) {
            record.state = Transcript::State::failed;
            record.error = ModelDisplayPrivacy::userFacing(message);
        });
    };
    std::shared_ptr<InferenceClient> client;
    QString clientAddress;
    while (!token->cancelled() && !shuttingDown_) {
        // A connection attempt decides whether the engine is there; segments captured at start-up wait.
        if (connecting()) {
            co_await sleepFor(*clock, connectionPollSeconds, token);
            if (!self) co_return;
            continue;
        }
        const std::optional<PendingRecord> next = firstPending(library());
        if (!next) break;
        const QUuid id = next->record.id;
        std::optional<QByteArray> wav;
        if (next->record.audioFile) {
            auto reading = backgroundStorage_->readSegment(*next->record.audioFile, maxSegmentBytes);
            wav = co_await reading;
            if (!self) co_return;
            if (token->cancelled()) break;
        }
        if (!wav || wav->isEmpty()) {
            fail(next->lectureID, id, L10n::t(QStringLiteral("recognition.segmentMissing")));
            settleDrafts(id);
            continue;
        }
        if (LiveTranslationPort* translation = liveCaptions_.translation()) translation->setPaused(true);
        std::variant<RecognitionResult, std::exception_ptr> outcome;
        if (!engineReady()) {
            // Never waits for an engine: the record fails now and can be retried once one is connected.
            outcome = std::make_exception_ptr(AppError(L10n::t(QStringLiteral("ui.93ae902da0d34f75"))));
        } else {
            try {
                // One client for the worker's run: a fresh one per record pays the network stack's set-up
                // on every request.
                if (!client || clientAddress != preferences_.backendURL) {
                    client = std::make_shared<InferenceClient>(preferences_.backendURL);
                    clientAddress = preferences_.backendURL;
                }
                const QByteArray audio = *wav;
                const LectureLanguage source = next->source;
                const LectureLanguage target = next->target;
                auto recognising = awaitInference<RecognitionResult>(
                    [client, audio, source, target](InferenceCompletion<RecognitionResult> done) {
                        return client->recognize(audio, source, target, std::move(done));
                    },
                    token);
                outcome = co_await recognising;
                if (!self) co_return;
            } catch (const std::exception&) {
                outcome = std::current_exception();
            }
        }
        // Cancelled (shutdown or cancelRecognition): the record's fate is the canceller's.
        if (token->cancelled()) break;
        if (auto* result = std::get_if<RecognitionResult>(&outcome)) {
            updateRecord(next->lectureID, id, [&](Transcript& record) {
                record.source = result->text;
                record.translation = result->translation;
                record.state = Transcript::State::complete;
                record.error.reset();
            });
            if (next->record.audioFile) releaseSegment(next->lectureID, id, *next->record.audioFile);
        } else {
            fail(next->lectureID, id, describe(std::get<std::exception_ptr>(outcome)));
        }
        settleDrafts(id);
    }
    if (!self || token != recognitionCancel_) co_return;
    if (LiveTranslationPort* translation = liveCaptions_.translation()) translation->setPaused(false);
    recognitionRunning_ = false;
}

// The segment goes only once library.json holds the texts, and never with a storage error. That takes
// a whole library write: the next record is recognised meanwhile, and the records recognised during one
// write share the next.
void AppModel::releaseSegment(const QUuid& lectureID, const QUuid& recordID, const QString& file) {
    segmentReleases_.push_back({lectureID, recordID, file});
    if (releasingSegments_) return;
    releasingSegments_ = true;
    segmentReleaseTask_.emplace(releaseSegments());
}

QCoro::Task<> AppModel::releaseSegments() {
    QPointer<AppModel> self = this;
    while (!segmentReleases_.empty()) {
        const std::vector<SegmentRelease> batch = std::exchange(segmentReleases_, {});
        auto flushing = flushPersistence();
        co_await flushing;
        if (!self) co_return;
        if (storageError()) continue;
        for (const SegmentRelease& release : batch) {
            auto deleting = backgroundStorage_->deleteSegment(release.file);
            co_await deleting;
            if (!self) co_return;
            updateRecord(release.lectureID, release.recordID, [](Transcript& record) { record.audioFile.reset(); });
        }
    }
    releasingSegments_ = false;
}

void AppModel::settleDrafts(const QUuid& id) {
    liveCaptions_.settle(id);
}

void AppModel::cancelRecognition() {
    if (recognitionCancel_) recognitionCancel_->cancel();
    recognitionCancel_.reset();
    recognitionRunning_ = false;
    if (LiveTranslationPort* translation = liveCaptions_.translation()) translation->setPaused(false);
    const std::vector<QUuid> cancelled = libraryState_->failPending(L10n::t(QStringLiteral("ui.e684e60f2df50a8e")));
    for (const QUuid& id : cancelled) settleDrafts(id);
    save();
}

void AppModel::retry(const Transcript& record) {
    if (!requireAIFeatureReady()) return;
    const std::optional<Lecture> lecture = selected();
    if (!lecture) return;
    updateRecord(lecture->id, record.id, [](Transcript& target) {
        target.state = Transcript::State::pending;
        target.error.reset();
    });
    processQueue();
}
