// ctest-label: app-model
// A recording that a killed capture or import left as pieces: the start-up recovery makes it playable and
// puts it on its lecture's time line, so the next capture's records begin after it instead of inside it.
#include <gtest/gtest.h>

#include <mutex>

#include "ModelFakes.h"

namespace {

constexpr int kSecondBytes = 32000;  // one second of 16 kHz mono PCM16
constexpr double kEarlier = 60;      // the lecture's duration before the killed capture
constexpr double kRecovered = 10;    // the length of the recording in the pieces

// A capture that hands its event sink to the test, which plays the segments.
class SinkCapture final : public CapturePort {
  public:
    void start(AudioSource, SegmenterConfig, Sink sink, std::shared_ptr<ClassroomRecordingWriter>) override {
        std::lock_guard<std::mutex> lock(mutex);
        this->sink = std::move(sink);
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex);
        if (sink) sink(AudioCaptureEvent{AudioCaptureEvent::Finished{}});
    }
    void send(AudioCaptureEvent event) {
        std::lock_guard<std::mutex> lock(mutex);
        sink(std::move(event));
    }
    bool started() {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<bool>(sink);
    }

  private:
    std::mutex mutex;
    Sink sink;
};

Transcript recordIn(const QString& file, double offset, double recordingOffset, double duration) {
    Transcript record = recordWith(QStringLiteral("said"));
    record.offset = offset;
    record.duration = duration;
    record.recordingFile = file;
    record.recordingOffset = recordingOffset;
    return record;
}

struct Case {
    const char* name;
    QStringList files;              // the lecture's recording files as saved before the kill
    double duration;                // its recorded duration as saved
    QList<Transcript> records;
    double expected;                // the duration after start-up
};

TEST(AppModelStartupRecovery, TheRecoveredRecordingExtendsItsLecturesTimeLine) {
    const QString old = QStringLiteral("old.wav");
    const QString rec = QStringLiteral("rec.wav");
    const std::vector<Case> cases = {
        {"a killed capture with records", {old, rec}, kEarlier,
         {recordIn(rec, kEarlier + 2, 2, 3), recordIn(rec, kEarlier + 6, 6, 2)}, kEarlier + kRecovered},
        {"a killed capture before its first record", {old, rec}, kEarlier, {}, kEarlier + kRecovered},
        {"a killed import, named only by its records", {old}, kEarlier, {recordIn(rec, kEarlier + 1, 1, 2)},
         kEarlier + kRecovered},
        // The last sync came before the end of the last record: the record's end counts too.
        {"a record past the recording's synced end", {old, rec}, kEarlier, {recordIn(rec, kEarlier + 9, 9, 3)},
         kEarlier + 12},
        // A stop whose merge failed added the capture's length already: it is not added twice.
        {"a failed merge after a stop", {old, rec}, kEarlier + kRecovered, {recordIn(rec, kEarlier + 2, 2, 3)},
         kEarlier + kRecovered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
        lecture.recordingFiles = c.files;
        lecture.recordedDuration = c.duration;
        lecture.records = c.records;
        Library library;
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        writeLibrary(h, library);
        h.write(QStringLiteral("Recordings/old.wav"), QByteArray(44 + kSecondBytes, '\0'));
        h.write(QStringLiteral("Recordings/.parts/rec.wav/000000.pcm"),
                QByteArray(static_cast<int>(kRecovered) * kSecondBytes, '\1'));

        AppModelEnvironment environment = h.environment();
        auto capture = std::make_unique<SinkCapture>();
        SinkCapture* sink = capture.get();
        environment.capture = std::move(capture);
        h.model = std::make_unique<AppModel>(std::move(environment));
        AppModel& model = *h.model;

        h.waitFor([&] { return h.exists(QStringLiteral("Recordings/rec.wav")); });
        h.waitFor([&] { return model.selected() && model.selected()->recordedDuration == c.expected; });
        EXPECT_TRUE(model.selected()->recordingFiles.contains(rec));
        EXPECT_DOUBLE_EQ(model.currentDuration(), c.expected);
        // Saved, so a second crash does not lose it.
        h.clock->advance(1);
        h.waitFor([&] {
            const Library stored = h.stored();
            return !stored.lectures.empty() && stored.lectures.front().recordedDuration == c.expected;
        });

        // The next capture's first record lies after the recovered audio.
        model.toggleCapture();
        h.waitFor([&] { return model.listening() && sink->started(); });
        CapturedSegment segment;
        segment.id = QUuid::createUuid();
        segment.samples.assign(1600, 0.1f);
        segment.offset = 0.5;
        segment.duration = 0.1;
        sink->send(AudioCaptureEvent{segment});
        h.waitFor([&] {
            const auto selected = model.selected();
            return selected && selected->records.size() == c.records.size() + 1;
        });
        const Lecture after = *model.selected();
        EXPECT_DOUBLE_EQ(after.records.back().offset, c.expected + 0.5);
        for (const Transcript& earlier : c.records) EXPECT_LT(earlier.offset, after.records.back().offset);
        model.toggleCapture();
        h.waitFor([&] { return !model.listening(); });
    }
}

}  // namespace
