// Capture through a real sound server: the private PulseAudio daemon of scripts/test-services.sh, with
// the null sink "vintra_speakers" as the default output and "vintra_mic" (the monitor of the null sink
// "vintra_mic_feed") as the default input. Speech is synthesised with espeak-ng and played with paplay.
#include <gtest/gtest.h>
#include <sys/resource.h>

// GCC 12 reports copies of the event variant as maybe-uninitialized at -O2; a known false positive.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Capture/AudioCapture.h"
#include "Capture/ClassroomRecordingArchive.h"
#include "Capture/ClassroomRecordingWriter.h"
#include "Capture/SincResampler.h"
#include "Capture/VoiceSegmenter.h"
#include "Platform/WavReader.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

constexpr int kRate = 16000;

std::vector<float> silence(double seconds) {
    return std::vector<float>(size_t(seconds * kRate), 0.0f);
}

void append(std::vector<float>& to, const std::vector<float>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

class Events {
  public:
    AudioCapture::Sink sink() {
        return [this](AudioCaptureEvent e) {
            std::lock_guard lock(mutex_);
            if (auto* s = std::get_if<CapturedSegment>(&e.value)) segments_.push_back(*s);
            if (auto* err = std::get_if<AudioCaptureEvent::Error>(&e.value)) errors_.push_back(err->key);
            changed_.notify_all();
        };
    }
    bool waitForSegments(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return segments_.size() >= n; });
    }
    std::vector<CapturedSegment> segments() {
        std::lock_guard lock(mutex_);
        return segments_;
    }
    std::vector<QString> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CapturedSegment> segments_;
    std::vector<QString> errors_;
};

// Energy envelope in 5 ms frames.
std::vector<double> envelope(const std::vector<float>& x) {
    std::vector<double> e(x.size() / 80, 0.0);
    for (size_t i = 0; i < e.size(); ++i)
        for (size_t k = 0; k < 80; ++k) e[i] += double(x[i * 80 + k]) * x[i * 80 + k];
    return e;
}

// How much later (seconds) the part [from, to) of the played signal appears in the capture: the best lag
// of the envelopes over that part. A player starved on a loaded machine underruns, and the sound server
// fills the gap with silence, so each stretch of speech has a delay of its own.
double delayOf(const std::vector<float>& played, const std::vector<float>& captured, double from, double to) {
    const auto p = envelope(played), c = envelope(captured);
    const size_t first = size_t(std::max(0.0, from) * kRate / 80);
    const size_t last = std::min(p.size(), size_t(std::max(0.0, to) * kRate / 80));
    double best = -1;
    size_t bestLag = 0;
    for (size_t lag = 0; lag + 1 < c.size(); ++lag) {
        double score = 0;
        for (size_t i = first; i < last && i + lag < c.size(); ++i) score += p[i] * c[i + lag];
        if (score > best) best = score, bestLag = lag;
    }
    return double(bestLag) * 80 / kRate;
}

class PulseAudioCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("VINTRA_TEST_PULSE"))
            GTEST_SKIP() << "no private sound server (run through scripts/test)";
        ASSERT_TRUE(temp.isValid());
        // Real-time audio against a machine loaded beyond its cores: where permitted, the capture threads
        // and the players (which inherit it) run at a higher priority, as the sound server does, so that
        // starved players do not underrun. Without the permission this does nothing.
        setpriority(PRIO_PROCESS, 0, -10);
    }

    std::vector<float> speech(const char* text) {
        const QString wav = temp.filePath(QStringLiteral("speech-%1.wav").arg(counter++));
        const std::string command = "espeak-ng -s 150 -w '" + wav.toStdString() + "' '" + text + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const WavReader::Audio audio = WavReader::decodeFile(wav, 64 << 20);
        return SincResampler().resample(audio.mono, audio.sampleRate, kRate);
    }

    QString writeWav(const std::vector<float>& samples) {
        const QString path = temp.filePath(QStringLiteral("play-%1.wav").arg(counter++));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PCMEncoder::wav(samples, kRate));
        return path;
    }

    static std::string play(const QString& file, const char* sink) {
        // A short latency makes the null sink render in small blocks, as a sound card does, instead of in
        // bursts of seconds.
        return std::string("paplay --latency-msec=20 --device=") + sink + " '" + file.toStdString() + "'";
    }

    // Captures `source` while the shell command plays the given tracks (one per sink, each placed on one
    // time line), then checks the segments against the reference segmentation of their sum, and the
    // recording against what was captured. Each stretch of speech reaches the capture with its own delay
    // (its sink's, plus any underrun of its player before it), so every segment is compared on the time
    // line of the speech it mostly comes from.
    void captureAndCheck(AudioSource source, const std::string& playCommand,
                         const std::vector<std::vector<float>>& tracks) {
        std::vector<float> played;
        for (const auto& signal : tracks) {
            if (played.size() < signal.size()) played.resize(signal.size(), 0.0f);
            for (size_t i = 0; i < signal.size(); ++i) played[i] += signal[i];
        }
        const auto expected = VoiceSegmenter::segmentAll(played, SegmenterConfig{});
        ASSERT_GE(expected.size(), 2u);

        ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(temp.path());
        std::shared_ptr<ClassroomRecordingWriter> writer = archive.beginRecording();
        AudioCapture capture;
        Events events;
        capture.start(source, SegmenterConfig{}, events.sink(), writer);
        ASSERT_EQ(std::system(playCommand.c_str()), 0);
        EXPECT_TRUE(events.waitForSegments(expected.size()));
        capture.stop();
        EXPECT_TRUE(events.errors().empty());

        const QStringList files = writer->finish();
        ASSERT_EQ(files.size(), 1);
        QFile file(archive.pathOf(files[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray recording = file.readAll();
        const std::vector<float> captured = WavReader::decode(recording).mono;

        const auto found = events.segments();
        ASSERT_EQ(found.size(), expected.size()) << describe(found) << " expected " << describe(expected);
        for (size_t i = 0; i < found.size(); ++i) {
            const double delay = delayOf(tracks[loudestSource(tracks, expected[i])], captured,
                                         expected[i].offset, expected[i].offset + expected[i].duration);
            SCOPED_TRACE(std::to_string(i) + ": delay " + std::to_string(delay) + ", found" + describe(found) +
                         ", expected" + describe(expected));
            EXPECT_NEAR(found[i].offset - delay, expected[i].offset, 0.1);
            EXPECT_NEAR(found[i].duration, expected[i].duration, 0.3);
            // The recording holds exactly the captured samples at the segment's place.
            const qsizetype at = 44 + 2 * qsizetype(std::llround(found[i].offset * kRate));
            EXPECT_EQ(recording.mid(at, qsizetype(found[i].samples.size()) * 2),
                      PCMEncoder::pcm16(found[i].samples));
        }
    }

    static std::string describe(const std::vector<CapturedSegment>& segments) {
        std::string out;
        for (const auto& s : segments)
            out += " [" + std::to_string(s.offset) + " +" + std::to_string(s.duration) + "]";
        return out;
    }

    static size_t loudestSource(const std::vector<std::vector<float>>& tracks,
                                const CapturedSegment& segment) {
        const auto first = size_t(std::llround(segment.offset * kRate));
        size_t best = 0;
        double bestEnergy = -1;
        for (size_t s = 0; s < tracks.size(); ++s) {
            double e = 0;
            for (size_t i = first; i < first + segment.samples.size() && i < tracks[s].size(); ++i)
                e += double(tracks[s][i]) * tracks[s][i];
            if (e > bestEnergy) bestEnergy = e, best = s;
        }
        return best;
    }

    QTemporaryDir temp;
    int counter = 0;
};

TEST_F(PulseAudioCapture, SystemAudioIsCapturedFromTheMonitorOfTheDefaultOutput) {
    std::vector<float> played = silence(1.0);
    append(played, speech("Good morning everyone, today we talk about rivers."));
    append(played, silence(1.5));
    append(played, speech("Please open your notebooks."));
    append(played, silence(1.5));
    captureAndCheck(AudioSource::system, play(writeWav(played), "vintra_speakers"), {played});
}

TEST_F(PulseAudioCapture, TheMicrophoneIsTheDefaultInput) {
    std::vector<float> played = silence(0.8);
    append(played, speech("The lecture begins now."));
    append(played, silence(1.5));
    append(played, speech("Questions come at the end."));
    append(played, silence(1.5));
    captureAndCheck(AudioSource::microphone, play(writeWav(played), "vintra_mic_feed"), {played});
}

TEST_F(PulseAudioCapture, MixedCaptureHearsBothSources) {
    const std::vector<float> a = speech("First the teacher speaks.");
    const std::vector<float> b = speech("Then a student answers.");
    std::vector<float> system = silence(1.0);
    append(system, a);
    append(system, silence(0.5));
    std::vector<float> microphone = silence(1.0);
    append(microphone, b);
    append(microphone, silence(1.5));
    // The microphone's player starts once the system's has ended: two players started together may start
    // seconds apart on a loaded machine, and their voices then overlap. Both sources are captured and
    // mixed throughout; on the analysis time line the microphone's track follows the system's.
    const std::string inTurn = play(writeWav(system), "vintra_speakers") + " && " +
                               play(writeWav(microphone), "vintra_mic_feed");
    std::vector<float> microphoneLater = silence(double(system.size()) / kRate);
    append(microphoneLater, microphone);
    system.resize(microphoneLater.size(), 0.0f);
    captureAndCheck(AudioSource::mixed, inTurn, {system, microphoneLater});
}

}  // namespace
