// ctest-label: app-model
// The recognition worker through the model, with the inference runtime replaced by a stand-in of its port:
// the order of texts, flush and segment deletion, one connection per run, the ways a record fails, and a
// cancel that overtakes a request.
#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

#include "../Model/ModelFakes.h"
#include "Services/AppError.h"
#include "ZuvuruvUdar/AudioFileNames.h"

namespace {

// The inference runtime's stand-in: each recognition waits until the test answers it.
struct HeldEngine {
    struct Request {
        QString address;
        LectureLanguage source = LectureLanguage::automatic;
        LectureLanguage target = LectureLanguage::English;
        std::shared_ptr<CancelToken> token;
    };
    std::vector<QString> opened;  // the addresses the port was opened for, in order
    std::vector<Request> requests;
    std::deque<std::pair<std::coroutine_handle<>, InferenceRequestsPort::Outcome<RecognitionResult>*>> waiting;
    bool refuseAddress = false;

    class Port final : public InferenceRequestsPort {
      public:
        Port(HeldEngine& engine, QString address) : engine_(engine), address_(std::move(address)) {}
        QCoro::Task<Outcome<std::monostate>> health(std::chrono::milliseconds, std::shared_ptr<CancelToken>) override {
            co_return std::monostate{};
        }
        QCoro::Task<Outcome<std::monostate>> warmup(std::optional<std::pair<LectureLanguage, LectureLanguage>>,
                                                    std::shared_ptr<CancelToken>) override {
            co_return std::monostate{};
        }
        QCoro::Task<Outcome<RecognitionResult>> recognize(QByteArray, LectureLanguage source, LectureLanguage target,
                                                          std::shared_ptr<CancelToken> token) override {
            engine_.requests.push_back({address_, source, target, token});
            Outcome<RecognitionResult> answer;
            co_await Wait{engine_, &answer};
            co_return answer;
        }

      private:
        struct Wait {
            HeldEngine& engine;
            Outcome<RecognitionResult>* answer;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { engine.waiting.emplace_back(handle, answer); }
            void await_resume() const noexcept {}
        };
        HeldEngine& engine_;
        QString address_;
    };

    InferenceRequestsFactory factory() {
        return [this](const QString& address) -> std::shared_ptr<InferenceRequestsPort> {
            if (refuseAddress) throw AppError(QStringLiteral("not a loopback address"));
            opened.push_back(address);
            return std::make_shared<Port>(*this, address);
        };
    }
    // Answers the oldest waiting request.
    void answer(InferenceRequestsPort::Outcome<RecognitionResult> outcome) {
        ASSERT_FALSE(waiting.empty());
        auto [handle, slot] = waiting.front();
        waiting.pop_front();
        *slot = std::move(outcome);
        handle.resume();
    }
};

struct Worker {
    ModelHarness h;
    HeldEngine engine;
    Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
    AppModel* model = nullptr;
    QStringList deletedSegments;
    std::vector<Library> storedAtDeletion;

    Worker() {
        lecture.sourceLanguage = LectureLanguage::German;
        lecture.targetLanguage = LectureLanguage::French;
        Library library;
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        writeLibrary(h, library);
        AppModelEnvironment environment = h.environment();
        environment.inference = engine.factory();
        environment.storageSeams.beforeSegmentDelete = [this](const QString& name) {
            deletedSegments.append(name);
            storedAtDeletion.push_back(h.stored());
        };
        h.model = std::make_unique<AppModel>(std::move(environment));
        model = h.model.get();
        model->setEngineReady(true);
    }
    // A pending record with its segment on disk.
    QUuid capture(bool withSegment = true) {
        const QUuid id = QUuid::createUuid();
        if (withSegment) {
            // Owner-only, as the segment store writes them (it reads no other).
            const QString name = QStringLiteral("Segments/") + AudioFileNames::segmentName(id);
            h.write(name, QByteArray(640, '\1'));
            QFile::setPermissions(h.file(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        model->enqueue(id, double(model->selected()->records.size()), 1, lecture.id, std::nullopt, 0);
        return id;
    }
    const Transcript& record(const QUuid& id) const {
        return *model->libraryState().record(lecture.id, id);
    }
    void waitForRequests(size_t count) {
        h.waitFor([&] { return engine.waiting.size() >= count; });
    }
};

RecognitionResult recognised(const QString& text) {
    return RecognitionResult{text, text + QStringLiteral(" (fr)")};
}

}  // namespace

// The texts reach library.json before the segment goes, and the record forgets the segment after; the
// records are taken in order, on the languages they were captured under, over one connection.
TEST(RecognitionQueue, TextsAreWrittenBeforeTheSegmentGoesAndOneConnectionServesTheRun) {
    Worker w;
    const QUuid first = w.capture();
    const QUuid second = w.capture();
    w.model->processQueue();
    EXPECT_TRUE(w.model->recognitionRunning());
    w.waitForRequests(1);
    ASSERT_EQ(w.engine.requests.size(), 1u);
    EXPECT_EQ(w.engine.requests[0].source, LectureLanguage::German);
    EXPECT_EQ(w.engine.requests[0].target, LectureLanguage::French);

    w.engine.answer(recognised(QStringLiteral("first words")));
    w.waitForRequests(1);
    w.h.waitFor([&] { return w.deletedSegments.size() == 1; });
    w.h.waitFor([&] { return !w.record(first).audioFile.has_value(); });
    ASSERT_EQ(w.deletedSegments.size(), 1);
    EXPECT_EQ(w.deletedSegments[0], AudioFileNames::segmentName(first));
    const Lecture& atDeletion = w.storedAtDeletion[0].lectures[0];
    EXPECT_EQ(atDeletion.records[0].source, QStringLiteral("first words"));
    EXPECT_EQ(atDeletion.records[0].state, Transcript::State::complete);
    EXPECT_FALSE(w.record(first).audioFile.has_value());
    EXPECT_EQ(w.record(second).state, Transcript::State::pending);

    w.engine.answer(recognised(QStringLiteral("second words")));
    w.h.waitFor([&] { return !w.model->recognitionRunning(); });
    EXPECT_EQ(w.record(second).source, QStringLiteral("second words"));
    EXPECT_EQ(w.record(second).translation, QStringLiteral("second words (fr)"));
    EXPECT_EQ(w.engine.opened.size(), 1u);
    EXPECT_EQ(w.h.liveTranslation->calls,
              (QStringList{QStringLiteral("pause"), QStringLiteral("settle ") + first.toString(),
                           QStringLiteral("pause"), QStringLiteral("settle ") + second.toString(),
                           QStringLiteral("resume")}));
    w.h.waitFor([&] { return !w.record(second).audioFile.has_value(); });
    w.h.clock->advance(0.45);
    w.h.waitFor([&] { return !w.model->hasUnsavedChanges(); });
    EXPECT_FALSE(w.h.stored().lectures[0].records[1].audioFile.has_value());
}

// Every way a record fails leaves it failed with its reason and its segment kept; the worker carries on.
TEST(RecognitionQueue, AFailedRecordKeepsItsSegmentAndTellsWhy) {
    struct Case {
        const char* what;
        std::function<void(Worker&)> arrange;
        bool segment;
        std::optional<InferenceRequestsPort::Outcome<RecognitionResult>> answer;  // none: no request is made
        QString error;
    };
    const Case cases[] = {
        {"no engine", [](Worker& w) { w.model->setEngineReady(false); }, true, std::nullopt,
         L10n::t(QStringLiteral("ui.93ae902da0d34f75"))},
        {"a refused address", [](Worker& w) { w.engine.refuseAddress = true; }, true, std::nullopt,
         QStringLiteral("not a loopback address")},
        {"a missing segment", [](Worker&) {}, false, std::nullopt, L10n::t(QStringLiteral("recognition.segmentMissing"))},
        {"a failed request", [](Worker&) {}, true,
         InferenceRequestsPort::Outcome<RecognitionResult>(
             std::make_exception_ptr(AppError(QStringLiteral("The engine stopped.")))),
         QStringLiteral("The engine stopped.")},
    };
    for (const Case& c : cases) {
        Worker w;
        c.arrange(w);
        const QUuid id = w.capture(c.segment);
        w.model->processQueue();
        if (c.answer) {
            w.waitForRequests(1);
            w.engine.answer(*c.answer);
        }
        w.h.waitFor([&] { return !w.model->recognitionRunning(); });
        EXPECT_EQ(w.record(id).state, Transcript::State::failed) << c.what;
        EXPECT_EQ(w.record(id).error, std::optional<QString>(c.error)) << c.what;
        EXPECT_EQ(w.record(id).audioFile.has_value(), true) << c.what;
        EXPECT_TRUE(w.deletedSegments.isEmpty()) << c.what;
        EXPECT_EQ(w.engine.requests.size(), c.answer ? 1u : 0u) << c.what;
    }
}

// A cancel stops the worker at once: the waiting request is aborted, every pending record fails as
// cancelled, and the answer that still arrives changes nothing. A retry makes the record pending again.
TEST(RecognitionQueue, ACancelOvertakesTheRequestAndARetryQueuesTheRecordAgain) {
    Worker w;
    const QUuid first = w.capture();
    const QUuid second = w.capture();
    w.model->processQueue();
    w.waitForRequests(1);
    w.model->cancelRecognition();
    EXPECT_FALSE(w.model->recognitionRunning());
    EXPECT_TRUE(w.engine.requests[0].token->cancelled());
    for (const QUuid& id : {first, second}) {
        EXPECT_EQ(w.record(id).state, Transcript::State::failed);
        EXPECT_EQ(w.record(id).error, std::optional<QString>(L10n::t(QStringLiteral("ui.e684e60f2df50a8e"))));
    }
    w.engine.answer(recognised(QStringLiteral("too late")));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.record(first).state, Transcript::State::failed);
    EXPECT_TRUE(w.record(first).source.isEmpty());

    w.model->retry(w.record(second));
    EXPECT_EQ(w.record(second).state, Transcript::State::pending);
    EXPECT_TRUE(w.model->recognitionRunning());
    w.waitForRequests(1);
    w.engine.answer(recognised(QStringLiteral("again")));
    w.h.waitFor([&] { return !w.model->recognitionRunning(); });
    EXPECT_EQ(w.record(second).source, QStringLiteral("again"));
    EXPECT_EQ(w.record(first).state, Transcript::State::failed);
}
