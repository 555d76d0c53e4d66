#include "Summaries/SummaryCoordinator.h"

#include <gtest/gtest.h>

#include "../Model/TestApp.h"
#include "FakeSummaryInference.h"
#include "Services/AppError.h"
#include "Services/SummaryRuntimeError.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/SummaryPlan.h"

struct SummaryCoordinatorTestAccess {
    static void queueWithoutWork(SummaryCoordinator& coordinator, const QUuid& id) {
        coordinator.order_.prepend(id);
    }
};

namespace {

using Phase = SummaryJobPhase::Case;

// A transcript of `records` records of about `characters` ASCII characters each, in words.
Lecture lectureOf(const QString& title, int records, int characters) {
    Lecture lecture = Lecture::create(title);
    for (int r = 0; r < records; ++r) {
        QString text;
        while (text.size() < characters) text += QStringLiteral("word%1 ").arg(r);
        lecture.records.append(Transcript::create(text, QString(), r * 2.0, 2));
    }
    return lecture;
}

// Three chunks: about 18000 ASCII characters is some 5100 estimated tokens.
Lecture threeChunkLecture(const QString& title = QStringLiteral("Long")) {
    Lecture lecture = lectureOf(title, 6, 3000);
    EXPECT_EQ(SummaryPlan::split(SummaryPlan::transcript(lecture), 10000, 2000).size(), 3);
    return lecture;
}

struct Harness {
    Harness() {
        testApp();
        coordinator.setInferenceFactory([script = script](const QString& address) {
            script->addresses.push_back(address);
            return std::make_unique<FakeSummaryInference>(script);
        });
        SummaryJobsPort::Hooks hooks;
        hooks.canRun = [this] {
            ++gateChecks;
            return runnable;
        };
        hooks.client = [] { return std::variant<QString, HookFailure>(QStringLiteral("http://127.0.0.1:9")); };
        hooks.saveResult = [this](Lecture lecture, SummaryResult) -> QCoro::Task<HookOutcome> {
            saved.push_back(lecture);
            return save(std::move(lecture));
        };
        hooks.completed = [this](SummaryCompletion completion) { reports.push_back(completion); };
        coordinator.setHooks(std::move(hooks));
        QObject::connect(&coordinator, &SummaryCoordinator::statesChanged, [this] {
            for (const auto& [id, state] : coordinator.states()) {
                auto& list = phases[id];
                if (list.empty() || !(list.back() == state.phase)) list.push_back(state.phase);
            }
        });
    }

    QCoro::Task<HookOutcome> save(Lecture) {
        if (holdSave) {
            CallbackAwaiter released([this](std::function<void()> resume) { releaseSave = resume; });
            co_await released;
        }
        co_return saveOutcome;
    }

    bool settle(std::function<bool()> done) { return runUntil(*clock, std::move(done)); }
    bool idle() {
        const bool done = settle([this] { return !coordinator.hasWorker(); });
        if (!done) {
            qWarning() << "requests" << script->requests.size() << "order" << coordinator.order().size()
                       << "gate" << gateChecks << "timers" << clock->pendingTimers();
        }
        return done;
    }

    std::shared_ptr<FakeModelClock> clock = std::make_shared<FakeModelClock>();
    std::shared_ptr<SummaryScript> script = std::make_shared<SummaryScript>(*clock);
    SummaryCoordinator coordinator{clock};
    bool runnable = true;
    int gateChecks = 0;
    bool holdSave = false;
    std::function<void()> releaseSave;
    HookOutcome saveOutcome;
    std::vector<Lecture> saved;
    std::vector<SummaryCompletion> reports;
    std::map<QUuid, std::vector<SummaryJobPhase>> phases;
};

std::vector<SummaryJobPhase> phaseList(std::initializer_list<SummaryJobPhase> list) {
    return std::vector<SummaryJobPhase>(list);
}

TEST(SummaryCoordinator, RefusesALectureWithoutCompletedRecordsOrAlreadyQueued) {
    Harness h;
    h.runnable = false;
    EXPECT_FALSE(h.coordinator.submit(Lecture::create(QStringLiteral("Empty"))));
    EXPECT_TRUE(h.coordinator.states().empty());
    EXPECT_EQ(h.coordinator.workCount(), 0);
    const Lecture lecture = lectureOf(QStringLiteral("A"), 1, 20);
    ASSERT_TRUE(h.coordinator.submit(lecture));
    EXPECT_FALSE(h.coordinator.submit(lecture));
    EXPECT_EQ(h.coordinator.order().size(), 1);
    EXPECT_EQ(h.coordinator.workCount(), 1);
    EXPECT_EQ(h.coordinator.states().size(), 1u);
}

TEST(SummaryCoordinator, ALectureOfOneChunkTakesOneFinalRequestWithTheTranscriptItself) {
    Harness h;
    const Lecture lecture = lectureOf(QStringLiteral("Short"), 2, 40);
    ASSERT_TRUE(h.coordinator.submit(lecture));
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.script->requests.size(), 1u);
    EXPECT_TRUE(h.script->requests[0]->final);
    EXPECT_EQ(h.script->requests[0]->text, SummaryPlan::transcript(lecture));
    EXPECT_FALSE(h.script->requests[0]->text.contains(QStringLiteral("[Part ")));
    EXPECT_EQ(h.script->requests[0]->context.title, QStringLiteral("Short"));
    EXPECT_EQ(h.script->addresses, std::vector<QString>{QStringLiteral("http://127.0.0.1:9")});
    EXPECT_EQ(h.phases[lecture.id], phaseList({SummaryJobPhase::queued(), SummaryJobPhase::merging()}));
    EXPECT_TRUE(h.coordinator.states().empty());
    EXPECT_EQ(h.coordinator.workCount(), 0);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_FALSE(h.reports[0].error);
    EXPECT_EQ(h.reports[0].lectureID, lecture.id);
}

TEST(SummaryCoordinator, ThreeChunksAreDigestedInTurnThenMergedFromNumberedBlocks) {
    Harness h;
    const Lecture lecture = threeChunkLecture();
    ASSERT_TRUE(h.coordinator.submit(lecture));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.phases[lecture.id],
              phaseList({SummaryJobPhase::queued(), SummaryJobPhase::chunk(1, 3), SummaryJobPhase::queued(),
                         SummaryJobPhase::chunk(2, 3), SummaryJobPhase::queued(), SummaryJobPhase::chunk(3, 3),
                         SummaryJobPhase::queued(), SummaryJobPhase::merging()}));
    ASSERT_EQ(h.script->requests.size(), 4u);
    QStringList digests;
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(h.script->requests[k]->final);
        digests << QStringLiteral("digest of %1 characters").arg(h.script->requests[k]->text.size());
    }
    EXPECT_TRUE(h.script->requests[3]->final);
    EXPECT_EQ(h.script->requests[3]->text, QStringLiteral("[Part 1]\n") + digests[0] + QStringLiteral("\n\n[Part 2]\n") +
                                               digests[1] + QStringLiteral("\n\n[Part 3]\n") + digests[2]);
    EXPECT_EQ(h.reports.size(), 1u);
}

TEST(SummaryCoordinator, TwoQueuedLecturesTakeTurnsRequestByRequest) {
    Harness h;
    const Lecture a = threeChunkLecture(QStringLiteral("A"));
    const Lecture b = threeChunkLecture(QStringLiteral("B"));
    ASSERT_TRUE(h.coordinator.submit(a));
    ASSERT_TRUE(h.coordinator.submit(b));
    ASSERT_TRUE(h.idle());
    QStringList titles;
    for (auto& request : h.script->requests) titles << request->context.title;
    EXPECT_EQ(titles.join(QString()), QStringLiteral("ABABABAB"));
    EXPECT_EQ(h.reports.size(), 2u);
}

TEST(SummaryCoordinator, WhileTheGateRefusesEveryQueuedLectureIsPausedAndTheGateIsPolled) {
    Harness h;
    h.runnable = false;
    const Lecture a = lectureOf(QStringLiteral("A"), 1, 20);
    const Lecture b = lectureOf(QStringLiteral("B"), 1, 20);
    h.coordinator.submit(a);
    h.coordinator.submit(b);
    h.clock->runPosted();
    EXPECT_EQ(h.gateChecks, 1);
    EXPECT_EQ(h.coordinator.state(a.id)->phase, SummaryJobPhase::paused());
    EXPECT_EQ(h.coordinator.state(b.id)->phase, SummaryJobPhase::paused());
    h.clock->advance(0.19);
    EXPECT_EQ(h.gateChecks, 1);
    h.clock->advance(0.01);
    EXPECT_EQ(h.gateChecks, 2);
    h.clock->advance(1.0);
    EXPECT_EQ(h.gateChecks, 7);
    EXPECT_TRUE(h.script->requests.empty());
    h.runnable = true;
    h.clock->advance(0.2);
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.script->requests.size(), 2u);
    EXPECT_EQ(h.script->requests[0]->context.title, QStringLiteral("A"));
}

TEST(SummaryCoordinator, AnInterruptedDigestIsCancelledAndDigestedAgainLater) {
    Harness h;
    h.script->responder = [](const SummaryScript::Request&) -> std::optional<SummaryScript::Reply> { return std::nullopt; };
    const Lecture lecture = threeChunkLecture();
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.settle([&] { return h.script->requests.size() == 1; }));
    const QString first = h.script->requests[0]->text;
    h.runnable = false;
    h.coordinator.interruptForForegroundWork();
    EXPECT_TRUE(h.script->requests[0]->cancelled);
    EXPECT_EQ(h.coordinator.state(lecture.id)->phase, SummaryJobPhase::paused());
    h.clock->advance(1.0);
    EXPECT_EQ(h.script->requests.size(), 1u);
    EXPECT_TRUE(h.coordinator.work(lecture.id)->digests.isEmpty());
    EXPECT_TRUE(h.reports.empty());
    EXPECT_EQ(h.coordinator.order().first(), lecture.id);
    h.runnable = true;
    h.clock->advance(0.2);
    ASSERT_TRUE(h.settle([&] { return h.script->requests.size() == 2; }));
    EXPECT_EQ(h.script->requests[1]->text, first);
}

TEST(SummaryCoordinator, ABusyRuntimeFailsTheJobAndAResubmissionResumesAtTheNextChunk) {
    Harness h;
    int calls = 0;
    h.script->responder = [&calls](const SummaryScript::Request& request) -> std::optional<SummaryScript::Reply> {
        if (++calls == 2) return SummaryScript::Reply{std::make_exception_ptr(*SummaryRuntimeError::fromDetail(QStringLiteral("SUMMARY_QUEUE_BUSY")))};
        return SummaryScript::defaultReply(request);
    };
    const Lecture lecture = threeChunkLecture();
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.coordinator.state(lecture.id)->phase, SummaryJobPhase::failed());
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].error, ModelDisplayPrivacy::error(*SummaryRuntimeError::fromDetail(QStringLiteral("SUMMARY_QUEUE_BUSY"))));
    EXPECT_EQ(h.reports[0].title, QStringLiteral("Long"));
    EXPECT_EQ(h.coordinator.work(lecture.id)->digests.size(), 1);
    const QString second = h.script->requests[1]->text;

    ASSERT_TRUE(h.coordinator.submit(lecture));
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.script->requests.size(), 5u);  // the second chunk again, the third, the final
    EXPECT_EQ(h.script->requests[2]->text, second);
    EXPECT_EQ(h.reports.size(), 2u);
    EXPECT_FALSE(h.reports[1].error);

}

TEST(SummaryCoordinator, AChangedRecordStartsAFreshWorkFromTheFirstChunk) {
    Harness h;
    int calls = 0;
    h.script->responder = [&calls](const SummaryScript::Request& request) -> std::optional<SummaryScript::Reply> {
        if (++calls == 2) return SummaryScript::Reply{std::make_exception_ptr(AppError(QStringLiteral("down")))};
        return SummaryScript::defaultReply(request);
    };
    const Lecture lecture = threeChunkLecture();
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.idle());
    const auto failed = h.coordinator.work(lecture.id);
    ASSERT_EQ(failed->digests.size(), 1);
    Lecture changed = lecture;
    changed.records[0].source.prepend(QStringLiteral("changed "));
    ASSERT_TRUE(h.coordinator.submit(changed));
    EXPECT_NE(h.coordinator.work(lecture.id), failed);
    EXPECT_EQ(h.coordinator.work(lecture.id)->digests.size(), 0);
    ASSERT_TRUE(h.idle());
    EXPECT_TRUE(h.script->requests[2]->text.startsWith(QStringLiteral("[00:00]\nchanged ")));
}

TEST(SummaryCoordinator, AtMostEightFailedJobsKeepTheirWorkAndTheOldestGoFirst) {
    Harness h;
    h.script->responder = [](const SummaryScript::Request&) -> std::optional<SummaryScript::Reply> {
        return SummaryScript::Reply{std::make_exception_ptr(AppError(QStringLiteral("down")))};
    };
    std::vector<Lecture> lectures;
    for (int k = 0; k < 11; ++k) lectures.push_back(lectureOf(QStringLiteral("L%1").arg(k), 1, 20));
    for (int k = 0; k < 10; ++k) {
        h.coordinator.submit(lectures[k]);
        ASSERT_TRUE(h.idle());
    }
    h.runnable = false;
    h.coordinator.submit(lectures[10]);
    EXPECT_EQ(h.coordinator.workCount(), 9);  // eight failed and the queued one
    for (int k = 0; k < 2; ++k) {
        EXPECT_FALSE(h.coordinator.work(lectures[k].id)) << k;
        EXPECT_FALSE(h.coordinator.state(lectures[k].id)) << k;
    }
    for (int k = 2; k < 10; ++k) EXPECT_EQ(h.coordinator.state(lectures[k].id)->phase, SummaryJobPhase::failed()) << k;
}

TEST(SummaryCoordinator, DigestRepliesMustBeNonBlankAndAtMost24000Bytes) {
    struct Case {
        QString reply;
        bool accepted;
    };
    const Case cases[] = {{QString(24000, u'x'), true}, {QString(24001, u'x'), false}, {QStringLiteral("  \n \n"), false}};
    for (const Case& c : cases) {
        Harness h;
        // The first chunk's reply as the case says; the next request is held, so the job stops there.
        h.script->responder = [&c, &h](const SummaryScript::Request&) -> std::optional<SummaryScript::Reply> {
            if (h.script->requests.size() > 1) return std::nullopt;
            return SummaryScript::Reply{c.reply};
        };
        const Lecture lecture = threeChunkLecture();
        h.coordinator.submit(lecture);
        ASSERT_TRUE(h.settle([&] { return !h.coordinator.isQueued(lecture.id) || h.script->requests.size() == 2; }));
        EXPECT_EQ(h.coordinator.work(lecture.id)->digests.size(), c.accepted ? 1 : 0);
        h.coordinator.cancelAll();
        ASSERT_TRUE(h.idle());
        if (c.accepted) {
            EXPECT_TRUE(h.reports.empty());
        } else {
            ASSERT_EQ(h.reports.size(), 1u) << c.reply.size();
            EXPECT_EQ(h.reports[0].error, ModelDisplayPrivacy::error(AppError(L10n::t(QStringLiteral("ui.f913d810ad2af9b9")))));
        }
    }
}

// Digests as long as their input less 100 characters: each round makes progress, but too little to fit.
std::optional<SummaryScript::Reply> slowShrink(const SummaryScript::Request& request) {
    if (request.final) return SummaryScript::Reply{SummaryResult{}};
    return SummaryScript::Reply{request.text.left(request.text.size() - 100)};
}

TEST(SummaryCoordinator, AfterFourReductionRoundsTheNextMergeFailsWithoutARequest) {
    Harness h;
    h.script->responder = slowShrink;
    const Lecture lecture = threeChunkLecture();
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].error, ModelDisplayPrivacy::error(AppError(L10n::t(QStringLiteral("summary.reductionFailed")))));
    const auto work = h.coordinator.work(lecture.id);
    EXPECT_EQ(work->rounds, 4);
    EXPECT_EQ(h.script->finals(), 0);
    const size_t sent = h.script->requests.size();
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.script->requests.size(), sent);
    EXPECT_EQ(h.reports.size(), 2u);
}

TEST(SummaryCoordinator, ARoundWithoutProgressFailsAndItsResubmissionRerunsItFromTheLevelsDigests) {
    Harness h;
    // Chunk digests of 3500 characters do not fit together; group digests as long as the group do not shrink.
    h.script->responder = [](const SummaryScript::Request& request) -> std::optional<SummaryScript::Reply> {
        if (request.final) return SummaryScript::Reply{SummaryResult{}};
        if (request.text.startsWith(QStringLiteral("[Part "))) return SummaryScript::Reply{request.text};
        return SummaryScript::Reply{QString(3500, u'd')};
    };
    const Lecture lecture = threeChunkLecture();
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].error, ModelDisplayPrivacy::error(AppError(L10n::t(QStringLiteral("summary.reductionFailed")))));
    const auto work = h.coordinator.work(lecture.id);
    EXPECT_FALSE(work->groups);
    EXPECT_TRUE(work->reduced.isEmpty());
    EXPECT_EQ(work->digests.size(), 3);
    const size_t firstRun = h.script->requests.size();
    ASSERT_GT(firstRun, 4u);
    const QString firstGroup = h.script->requests[3]->text;

    h.script->responder = [](const SummaryScript::Request& request) -> std::optional<SummaryScript::Reply> {
        if (request.final) return SummaryScript::Reply{SummaryResult{}};
        return SummaryScript::Reply{QStringLiteral("short")};
    };
    ASSERT_TRUE(h.coordinator.submit(lecture));
    ASSERT_TRUE(h.idle());
    ASSERT_GT(h.script->requests.size(), firstRun);
    EXPECT_EQ(h.script->requests[firstRun]->text, firstGroup);
    ASSERT_EQ(h.reports.size(), 2u);
    EXPECT_FALSE(h.reports[1].error);
}

TEST(SummaryCoordinator, CancellingTheRunningLectureMakesNoReportAndTheNextGoesOn) {
    Harness h;
    h.script->responder = [](const SummaryScript::Request& request) -> std::optional<SummaryScript::Reply> {
        if (request.context.title == QStringLiteral("A")) return std::nullopt;
        return SummaryScript::defaultReply(request);
    };
    const Lecture a = lectureOf(QStringLiteral("A"), 1, 20);
    const Lecture b = lectureOf(QStringLiteral("B"), 1, 20);
    h.coordinator.submit(a);
    h.coordinator.submit(b);
    ASSERT_TRUE(h.settle([&] { return h.script->requests.size() == 1; }));
    h.coordinator.cancel(a.id);
    EXPECT_TRUE(h.script->requests[0]->cancelled);
    EXPECT_FALSE(h.coordinator.state(a.id));
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].lectureID, b.id);
}

TEST(SummaryCoordinator, ASubmitRightAfterCancelAllIsServedByTheSuccessorWorker) {
    Harness h;
    h.script->responder = [](const SummaryScript::Request& request) -> std::optional<SummaryScript::Reply> {
        if (request.context.title == QStringLiteral("A")) return std::nullopt;
        return SummaryScript::defaultReply(request);
    };
    const Lecture a = lectureOf(QStringLiteral("A"), 1, 20);
    const Lecture b = lectureOf(QStringLiteral("B"), 1, 20);
    h.coordinator.submit(a);
    ASSERT_TRUE(h.settle([&] { return h.script->requests.size() == 1; }));
    h.coordinator.cancelAll();
    EXPECT_TRUE(h.coordinator.states().empty());
    ASSERT_TRUE(h.coordinator.submit(b));
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].lectureID, b.id);
    EXPECT_EQ(h.coordinator.workerStarts(), 2);
}

TEST(SummaryCoordinator, TheJobWorksOnItsSnapshotWhenTheLectureChangesMeanwhile) {
    Harness h;
    Lecture lecture = threeChunkLecture(QStringLiteral("Before"));
    const Lecture submitted = lecture;
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.settle([&] { return h.script->requests.size() >= 1; }));
    // The caller's lecture is renamed and gains a record while the job runs.
    lecture.title = QStringLiteral("After");
    lecture.records.append(Transcript::create(QStringLiteral("late"), QString(), 99, 2));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.script->requests.back()->context.title, QStringLiteral("Before"));
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].title, QStringLiteral("Before"));
    ASSERT_EQ(h.saved.size(), 1u);
    EXPECT_EQ(h.saved[0].fingerprint(), submitted.fingerprint());
    EXPECT_NE(h.saved[0].fingerprint(), lecture.fingerprint());
    EXPECT_EQ(h.saved[0].completed().size(), submitted.completed().size());
}

// Mends.

TEST(SummaryCoordinator, AnInterruptionDuringTheSaveStillCompletesTheJobOnce) {
    Harness h;
    h.holdSave = true;
    const Lecture lecture = lectureOf(QStringLiteral("A"), 1, 20);
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.settle([&] { return bool(h.releaseSave); }));
    h.coordinator.interruptForForegroundWork();
    h.releaseSave();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.script->finals(), 1);
    EXPECT_EQ(h.saved.size(), 1u);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_FALSE(h.reports[0].error);
    EXPECT_FALSE(h.coordinator.state(lecture.id));
}

TEST(SummaryCoordinator, ALectureGoneFromTheLibraryIsDroppedSilently) {
    Harness h;
    h.saveOutcome = HookFailure{false, {}, true};
    const Lecture lecture = lectureOf(QStringLiteral("A"), 1, 20);
    h.coordinator.submit(lecture);
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.script->finals(), 1);
    EXPECT_TRUE(h.reports.empty());
    EXPECT_FALSE(h.coordinator.state(lecture.id));
    EXPECT_FALSE(h.coordinator.work(lecture.id));
    EXPECT_FALSE(h.coordinator.isQueued(lecture.id));
}

TEST(SummaryCoordinator, AQueueHeadWithoutWorkIsDroppedWithoutRestartingTheWorker) {
    Harness h;
    h.runnable = false;
    const Lecture lecture = lectureOf(QStringLiteral("A"), 1, 20);
    h.coordinator.submit(lecture);
    SummaryCoordinatorTestAccess::queueWithoutWork(h.coordinator, QUuid::createUuid());
    h.runnable = true;
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.coordinator.workerStarts(), 1);
    EXPECT_EQ(h.reports.size(), 1u);
    EXPECT_TRUE(h.coordinator.order().isEmpty());
}

}  // namespace
