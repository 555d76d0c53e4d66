// ctest-label: pipeline
// The live capture pipeline end to end on the fake engines: connection, capture, recognition worker,
// failures on each road, and a shutdown that ends in bounds whatever the engines do.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <future>

#include "PipelineHarness.h"
#include "Services/LoopbackAddress.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LibraryStore.h"

namespace {

// A library write seam that notes, at every library write, each segment the library on disk names for a
// record still waiting that is not on disk: a segment is on disk before the library names it, whichever
// worker writes it.
std::function<void()> noteUnwrittenSegments(std::shared_ptr<QString> directory, std::shared_ptr<QStringList> unwritten) {
    return [directory, unwritten] {
        if (!QFileInfo::exists(*directory + QStringLiteral("/library.json"))) return;
        const Library stored = LibraryStore(*directory).load();
        for (const Lecture& lecture : stored.lectures)
            for (const Transcript& record : lecture.records)
                if (record.audioFile && record.state != Transcript::State::complete &&
                    !QFileInfo::exists(*directory + QStringLiteral("/Segments/") + *record.audioFile))
                    unwritten->append(*record.audioFile);
    };
}

// Holds every segment write until opened; opens however the test ends, before the harness waits for the
// storage's workers.
struct SegmentWriteGate {
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    bool open = false;
    std::function<void(const QString&)> seam() const {
        return [opened = opened](const QString&) { opened.wait(); };
    }
    void release() {
        if (!open) gate->set_value();
        open = true;
    }
    ~SegmentWriteGate() { release(); }
};

TEST(CapturePipeline, SyntheticSpeechBecomesCompleteRecordsPlacedInTheRecording) {
    PipelineHarness h;
    // At each segment's deletion library.json must already hold its record complete.
    auto directory = std::make_shared<QString>();
    auto violations = std::make_shared<QStringList>();
    auto deletions = std::make_shared<std::atomic<int>>(0);
    h.seams.beforeSegmentDelete = [directory, violations, deletions](const QString& name) {
        ++*deletions;
        const Library stored = LibraryStore(*directory).load();
        for (const Lecture& lecture : stored.lectures)
            for (const Transcript& record : lecture.records)
                if (record.audioFile == name && (record.state != Transcript::State::complete || record.source.isEmpty()))
                    violations->append(name);
    };
    // And at every library write the library on disk names only segments on disk for records still
    // waiting.
    auto unwritten = std::make_shared<QStringList>();
    h.seams.beforeLibraryWrite = noteUnwrittenSegments(directory, unwritten);
    *directory = h.directory;
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect()) << model.engineStatus().toStdString();
    EXPECT_EQ(model.engineStatus(), L10n::t(QStringLiteral("ui.d6a64060783d3036")));
    EXPECT_TRUE(model.ownsBackend());
    EXPECT_TRUE(model.preferences().hasConnectedBefore);
    EXPECT_TRUE(model.preferences().lastConnectionWasManaged);
    EXPECT_TRUE(LoopbackAddress::parseInferenceAddress(model.preferences().backendURL).has_value());
    ASSERT_TRUE(runUntil([&] { return !model.realtimeAddress().isEmpty(); }));
    EXPECT_EQ(model.realtimeStatus(), L10n::t(QStringLiteral("speech.ready")));

    int draftsSeen = 0;
    QObject::connect(&model.captions(), &LiveCaptions::changed, [&] {
        draftsSeen = std::max<int>(draftsSeen, model.captions().drafts().size());
    });
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.listening(); }));
    ASSERT_TRUE(model.recordingFile().has_value());
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 2; }));
    model.toggleCapture();
    // A recognised record's segment goes after the next library write, beside the next recognition.
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::complete) == 2 && !model.recognitionRunning() &&
               h.segmentsReleased();
    }, 30000));

    const Bursts bursts = syntheticSpeech();
    const auto records = h.records();
    for (size_t i = 0; i < records.size(); ++i) {
        const Transcript& record = records[i];
        // The segment starts with the pre-roll before the onset.
        EXPECT_NEAR(record.offset, bursts.keptOnsets[i] - 0.3, 0.1) << i;
        EXPECT_FALSE(record.source.isEmpty());
        EXPECT_FALSE(record.translation.isEmpty());
        ASSERT_TRUE(record.recordingFile.has_value());
        EXPECT_TRUE(h.lecture().recordingFiles.contains(*record.recordingFile));
        ASSERT_TRUE(record.recordingOffset.has_value());
        EXPECT_NEAR(*record.recordingOffset, record.offset, 0.01);
        EXPECT_FALSE(record.audioFile.has_value());
    }
    EXPECT_GT(draftsSeen, 0);
    EXPECT_TRUE(model.captions().drafts().isEmpty());  // every draft settled, the short one too
    EXPECT_EQ(*deletions, 2);
    EXPECT_TRUE(violations->isEmpty()) << violations->join(u',').toStdString();
    EXPECT_TRUE(unwritten->isEmpty()) << unwritten->join(u',').toStdString();
    EXPECT_NEAR(h.lecture().recordedDuration, static_cast<double>(bursts.samples.size()) / kSampleRate, 0.2);
    const QString recording = h.directory + QStringLiteral("/Recordings/") + h.lecture().recordingFiles.front();
    EXPECT_GT(QFileInfo(recording).size(), 44 + 2 * kSampleRate * 5);
    EXPECT_TRUE(h.commerce->events.contains(QStringLiteral("capture_started")));
    EXPECT_TRUE(h.commerce->events.contains(QStringLiteral("capture_stopped")));
}

// A segment's write can wait on the disk (behind a large library's fsync, say); its record does not: it is
// recognised from the samples in memory, and the library is written with its texts but without the
// segment's name until the segment is on disk.
TEST(CapturePipeline, RecordsCompleteWhileTheirSegmentWritesAreHeld) {
    PipelineHarness h;
    auto directory = std::make_shared<QString>();
    auto unwritten = std::make_shared<QStringList>();
    h.seams.beforeLibraryWrite = noteUnwrittenSegments(directory, unwritten);
    SegmentWriteGate writes;
    h.seams.beforeSegmentWrite = writes.seam();
    *directory = h.directory;
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect()) << model.engineStatus().toStdString();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.countIn(Transcript::State::complete) == 2; }, 30000));
    // The recognised texts reach the disk while the segments are still held.
    ASSERT_TRUE(runUntil([&] {
        const Library stored = LibraryStore(h.directory).load();
        if (stored.lectures.isEmpty()) return false;
        int complete = 0;
        for (const Transcript& record : stored.lectures.front().records)
            complete += record.state == Transcript::State::complete && !record.source.isEmpty();
        return complete == 2;
    }, 30000));
    const Library held = LibraryStore(h.directory).load();
    for (const Transcript& record : held.lectures.front().records) EXPECT_FALSE(record.audioFile.has_value());
    EXPECT_TRUE(QDir(h.directory + QStringLiteral("/Segments")).entryList(QDir::Files).isEmpty());

    writes.release();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && !model.recognitionRunning() && h.segmentsReleased();
    }, 30000));
    // Each segment went once the library held its texts; the library ends whole and saved.
    EXPECT_TRUE(QDir(h.directory + QStringLiteral("/Segments")).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(runUntil([&] { return !model.hasUnsavedChanges(); }, 30000));
    const Library stored = LibraryStore(h.directory).load();
    ASSERT_EQ(stored.lectures.front().records.size(), 2);
    for (const Transcript& record : stored.lectures.front().records) {
        EXPECT_EQ(record.state, Transcript::State::complete);
        EXPECT_FALSE(record.audioFile.has_value());
    }
    EXPECT_TRUE(unwritten->isEmpty()) << unwritten->join(u',').toStdString();
}

// A segment write that fails once its record is made: a record recognised meanwhile keeps its texts, one
// still waiting (here for the engine's connection) fails with the write's error; neither names a segment.
TEST(CapturePipeline, ASegmentWriteThatFailsTakesTheSegmentOutOfItsRecord) {
    for (const bool recognisedFirst : {true, false}) {
        SCOPED_TRACE(recognisedFirst ? "recognised before the write failed" : "waiting when the write failed");
        PipelineHarness h;
        SegmentWriteGate writes;
        h.seams.beforeSegmentWrite = [opened = writes.opened](const QString&) {
            opened.wait();
            throw std::runtime_error("disk full");
        };
        if (!recognisedFirst) h.inferenceArguments << QStringLiteral("--health-delay") << QStringLiteral("10000");
        AppModel& model = h.start();
        if (recognisedFirst) {
            ASSERT_TRUE(h.connect());
        } else {
            model.connectEngines(true, false);
            ASSERT_TRUE(model.connecting());
        }
        model.toggleCapture();
        const Transcript::State before = recognisedFirst ? Transcript::State::complete : Transcript::State::pending;
        ASSERT_TRUE(runUntil([&] { return h.countIn(before) == 2; }, 30000));
        writes.release();
        model.toggleCapture();
        ASSERT_TRUE(runUntil([&] { return !model.listening() && h.countIn(Transcript::State::pending) == 0; }, 30000));
        for (const Transcript& record : h.records()) {
            EXPECT_FALSE(record.audioFile.has_value());
            if (recognisedFirst) {
                EXPECT_EQ(record.state, Transcript::State::complete);
                EXPECT_FALSE(record.source.isEmpty());
            } else {
                EXPECT_EQ(record.state, Transcript::State::failed);
                EXPECT_EQ(record.error, QStringLiteral("disk full"));
            }
        }
        EXPECT_TRUE(model.captions().drafts().isEmpty());
        EXPECT_TRUE(QDir(h.directory + QStringLiteral("/Segments")).entryList(QDir::Files).isEmpty());
    }
}

TEST(CapturePipeline, RecognitionFailuresKeepTheirSegmentsAndRetryCompletesThem) {
    PipelineHarness h;
    h.inferenceArguments << QStringLiteral("--asr-fail-every") << QStringLiteral("2");
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 2; }));
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::pending) == 0 && !model.recognitionRunning();
    }, 30000));
    ASSERT_EQ(h.countIn(Transcript::State::failed), 1);
    Transcript failed;
    for (const auto& record : h.records())
        if (record.state == Transcript::State::failed) failed = record;
    ASSERT_TRUE(failed.audioFile.has_value());
    EXPECT_TRUE(QFileInfo::exists(h.segmentPath(*failed.audioFile)));
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_FALSE(failed.error->contains(h.directory));  // redacted
    model.retry(failed);
    ASSERT_TRUE(runUntil([&] {
        return h.countIn(Transcript::State::complete) == 2 && !model.recognitionRunning() && h.segmentsReleased();
    }, 30000));
    EXPECT_FALSE(QFileInfo::exists(h.segmentPath(*failed.audioFile)));
}

TEST(CapturePipeline, WithoutAnEngineRecordsFailPromptlyAndConnectIsAdmittedAfter) {
    PipelineHarness h;
    AppModel& model = h.start();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 2; }));
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return !model.listening() && h.countIn(Transcript::State::failed) == 2; }));
    EXPECT_TRUE(model.captions().drafts().isEmpty());  // no draft opened without a ready runtime
    for (const auto& record : h.records()) EXPECT_TRUE(record.audioFile.has_value());
    EXPECT_TRUE(h.connect());
}

TEST(CapturePipeline, SegmentsCapturedWhileConnectingWaitAndComplete) {
    PipelineHarness h;
    h.inferenceArguments << QStringLiteral("--health-delay") << QStringLiteral("1500");
    AppModel& model = h.start();
    model.connectEngines(true, false);
    ASSERT_TRUE(model.connecting());
    // Capture is refused neither by the attempt nor refuses it: the records wait for the engine.
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 2; }));
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.countIn(Transcript::State::complete) == 2; }, 30000));
}

TEST(CapturePipeline, AFailedLibraryWriteKeepsTheSegmentAndTheCompleteRecordInMemory) {
    PipelineHarness h;
    auto failWrites = std::make_shared<std::atomic<bool>>(false);
    h.seams.beforeLibraryWrite = [failWrites] {
        if (*failWrites) throw std::runtime_error("disk full");
    };
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    // From the first record on, before any recognition can have stored its texts, every write fails.
    QObject::connect(&model, &AppModel::libraryChanged, [&] {
        if (!h.records().empty()) *failWrites = true;
    });
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 2; }));
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.countIn(Transcript::State::complete) >= 1 && model.storageError(); }, 30000));
    // A record can be recognised before its segment's write has ended; the stop waits for the writes.
    ASSERT_TRUE(runUntil([&] { return !model.recognitionRunning() && !model.listening(); }, 30000));
    for (const auto& record : h.records()) {
        if (record.state != Transcript::State::complete) continue;
        ASSERT_TRUE(record.audioFile.has_value());
        EXPECT_TRUE(QFileInfo::exists(h.segmentPath(*record.audioFile)));
    }
    *failWrites = false;
}

TEST(CapturePipeline, AHungEngineStillLetsShutdownEndInBoundsWithNothingLeft) {
    PipelineHarness h;
    h.inferenceArguments << QStringLiteral("--ignore-sigterm");
    h.speechArguments << QStringLiteral("--ignore-sigterm");
    h.script->paced = true;  // capture still runs, in the middle of the last burst, when shutdown comes
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    const auto engine = h.enginePid(QStringLiteral("inference"));
    ASSERT_TRUE(engine.has_value());
    const pid_t guardian = *h.backend->process()->process();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.telemetry().duration() > 5.2; }));
    QElapsedTimer elapsed;
    elapsed.start();
    PipelineHarness::finish(model, model.shutdown());
    EXPECT_LT(elapsed.elapsed(), 25000);
    EXPECT_FALSE(alive(*engine));
    EXPECT_FALSE(alive(guardian));
    EXPECT_FALSE(model.ownsBackend());
    // The record being recognised stays pending on disk with its segment; the next start fails it.
    const Library stored = LibraryStore(h.directory).load();
    int pending = 0;
    for (const Transcript& record : stored.lectures.front().records) {
        if (record.state != Transcript::State::pending) continue;
        ++pending;
        ASSERT_TRUE(record.audioFile.has_value());
        EXPECT_TRUE(QFileInfo::exists(h.segmentPath(*record.audioFile)));
    }
    EXPECT_GE(pending, 1);
    h.model.reset();
    AppModel& again = h.start();
    for (const Transcript& record : again.library().lectures.front().records) {
        EXPECT_NE(record.state, Transcript::State::pending);
        if (record.state == Transcript::State::failed)
            EXPECT_EQ(record.error, L10n::t(QStringLiteral("ui.5a3840e87096aa26")));
    }
}

}  // namespace
