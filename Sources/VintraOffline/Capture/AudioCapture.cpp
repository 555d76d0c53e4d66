#include "Capture/AudioCapture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include "Capture/AudioMixer.h"
#include "Capture/CaptureMeter.h"
#include "Capture/ClassroomRecordingWriter.h"
#include "Capture/VoiceSegmenter.h"
#include "Platform/CaptureError.h"
#include "Platform/PulseAudioInputBackend.h"

namespace {

constexpr size_t kReadSamples = 800;  // 50 ms, one sound-server fragment
constexpr auto kReaderStopWait = std::chrono::seconds(1);
// A single source that delivered nothing for longer than this, by the clock and by the capture times
// alike, had nothing to send (some sound servers send no data from the monitor of an idle output): the
// gap is filled with silence so that offsets and the recording keep to the clock. Requiring both keeps
// a burst of late audio (long arrival gap, old capture times) and a jump in the reported latency (short
// arrival gap) from counting as silence.
constexpr int64_t kGapNanos = 300'000'000;
constexpr int64_t kMaxGapNanos = 600'000'000'000;  // beyond ten minutes the clock is not trusted

int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Chunk {
    int side;
    std::vector<float> samples;
    int64_t time;      // arrival
    int64_t captured;  // when its first sample was recorded
};
struct SideEnded {
    int side;
};
struct SideFailed {
    int side;
    QString key;
};
struct StopMark {};
using Message = std::variant<Chunk, SideEnded, SideFailed, StopMark>;

// The serial audio thread's inbox. Readers only append; they never wait for the audio thread.
class Inbox {
  public:
    void post(Message m) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(m));
        }
        ready_.notify_one();
    }
    Message take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        Message m = std::move(queue_.front());
        queue_.pop_front();
        return m;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Message> queue_;
};

}  // namespace

struct AudioCapture::Session {
    SegmenterConfig config;
    Sink sink;
    std::shared_ptr<ClassroomRecordingWriter> recording;
    Clock clock;
    bool mixed = false;

    Inbox inbox;
    std::atomic<bool> stopping{false};
    std::mutex readersMutex;
    std::condition_variable readersDone;
    int runningReaders = 0;
    std::thread audio;

    // Audio-thread state.
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<VoiceSegmenter> segmenter;
    std::unique_ptr<CaptureMeter> meter;
    bool recordingProblemReported = false;
    bool timed = false;  // single source: has a capture time of its first sample
    int64_t firstCaptured = 0;
    int64_t lastArrival = 0;
    uint64_t processedSamples = 0;

    void readLoop(int side, std::unique_ptr<AudioInputBackend> backend);
    void audioLoop();
    void fillGap(int64_t arrived, int64_t captured);
    void process(std::vector<float> samples);
    void emitOutputs(std::vector<VoiceSegmenter::Output> outputs);
    void deliver(AudioCaptureEvent event) { sink(std::move(event)); }
};

void AudioCapture::Session::readLoop(int side, std::unique_ptr<AudioInputBackend> backend) {
    try {
        while (!stopping.load(std::memory_order_acquire)) {
            std::vector<float> buffer(kReadSamples);
            const size_t n = backend->read(buffer);
            if (n == 0) {
                inbox.post(SideEnded{side});
                break;
            }
            buffer.resize(n);
            const int64_t now = clock();
            const int64_t span = static_cast<int64_t>(n) * 1'000'000'000 / SegmenterConfig::kSampleRate;
            inbox.post(Chunk{side, std::move(buffer), now, now - backend->latencyNanos() - span});
        }
    } catch (const CaptureError& e) {
        inbox.post(SideFailed{side, e.key()});
    } catch (const std::exception&) {
        inbox.post(SideFailed{side, QStringLiteral("capture.inputFailed")});
    }
    backend->close();
    std::lock_guard lock(readersMutex);
    --runningReaders;
    readersDone.notify_all();
}

void AudioCapture::Session::fillGap(int64_t arrived, int64_t captured) {
    const int64_t sinceLast = arrived - lastArrival;
    lastArrival = arrived;
    if (!timed) {
        timed = true;
        firstCaptured = captured;
        return;
    }
    const int64_t expected =
        firstCaptured + static_cast<int64_t>(processedSamples * 1'000'000'000 / SegmenterConfig::kSampleRate);
    const int64_t gap = std::min(captured - expected, sinceLast);
    if (gap <= kGapNanos || gap > kMaxGapNanos) return;
    uint64_t missing = static_cast<uint64_t>(gap) * SegmenterConfig::kSampleRate / 1'000'000'000;
    while (missing > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(missing, kReadSamples));
        process(std::vector<float>(n, 0.0f));
        missing -= n;
    }
}

void AudioCapture::Session::audioLoop() {
    for (;;) {
        Message m = inbox.take();
        if (auto* chunk = std::get_if<Chunk>(&m)) {
            if (!mixed) {
                fillGap(chunk->time, chunk->captured);
                process(std::move(chunk->samples));
                continue;
            }
            mixer->push(static_cast<AudioMixer::Side>(chunk->side), chunk->samples, chunk->time,
                        chunk->captured);
            process(mixer->pull(chunk->time));
        } else if (auto* ended = std::get_if<SideEnded>(&m)) {
            if (mixed) {
                mixer->endSide(static_cast<AudioMixer::Side>(ended->side));
                process(mixer->pull(clock()));
            }
        } else if (auto* failed = std::get_if<SideFailed>(&m)) {
            deliver({AudioCaptureEvent::Error{failed->key}});
            if (mixed) {
                mixer->endSide(static_cast<AudioMixer::Side>(failed->side));
                process(mixer->pull(clock()));
            }
        } else {
            if (mixed) process(mixer->drain());
            emitOutputs(segmenter->finish());
            deliver({AudioCaptureEvent::Finished{}});
            return;
        }
    }
}

void AudioCapture::Session::process(std::vector<float> samples) {
    if (samples.empty()) return;
    processedSamples += samples.size();
    if (recording && !recording->append(samples) && !recordingProblemReported) {
        recordingProblemReported = true;
        deliver({AudioCaptureEvent::Error{recording->problemKey()}});
    }
    emitOutputs(segmenter->push(samples));
    for (const CaptureMeter::Reading& r : meter->push(samples))
        deliver({AudioCaptureEvent::Meter{r.level, r.duration}});
}

void AudioCapture::Session::emitOutputs(std::vector<VoiceSegmenter::Output> outputs) {
    std::vector<LiveAudioEvent> live;
    for (VoiceSegmenter::Output& o : outputs) {
        if (auto* e = std::get_if<LiveAudioEvent>(&o)) {
            live.push_back(std::move(*e));
            continue;
        }
        if (!live.empty()) deliver({AudioCaptureEvent::Live{std::exchange(live, {})}});
        deliver({std::move(std::get<CapturedSegment>(o))});
    }
    if (!live.empty()) deliver({AudioCaptureEvent::Live{std::move(live)}});
}

AudioCapture::AudioCapture() : AudioCapture(PulseAudioInputBackend::factory()) {}

AudioCapture::AudioCapture(AudioInputBackendFactory backends, Clock clock)
    : backends_(std::move(backends)), clock_(clock ? std::move(clock) : Clock(steadyNow)) {}

AudioCapture::~AudioCapture() {
    stop();
}

void AudioCapture::start(AudioSource source, SegmenterConfig config, Sink sink,
                         std::shared_ptr<ClassroomRecordingWriter> recording) {
    if (session_) throw std::logic_error("capture is already running");

    // Open every stream before any thread starts, so that a failure leaves nothing running.
    std::vector<std::pair<int, std::unique_ptr<AudioInputBackend>>> streams;
    auto openSide = [&](AudioMixer::Side side, AudioInputBackend::Device device) {
        auto backend = backends_();
        try {
            backend->open(device);
        } catch (...) {
            backend->close();
            for (auto& s : streams) s.second->close();
            throw;
        }
        streams.emplace_back(side, std::move(backend));
    };
    if (source == AudioSource::system || source == AudioSource::mixed)
        openSide(AudioMixer::kSystem, AudioInputBackend::Device::systemOutput);
    if (source == AudioSource::microphone || source == AudioSource::mixed)
        openSide(AudioMixer::kMicrophone, AudioInputBackend::Device::microphone);

    auto session = std::make_shared<Session>();
    session->config = config;
    session->sink = std::move(sink);
    session->recording = std::move(recording);
    session->clock = clock_;
    session->mixed = source == AudioSource::mixed;
    session->mixer = std::make_unique<AudioMixer>();
    session->segmenter = std::make_unique<VoiceSegmenter>(config);
    session->meter = std::make_unique<CaptureMeter>(config.meterSamples, SegmenterConfig::kSampleRate);

    Session* s = session.get();
    s->audio = std::thread([s] { s->audioLoop(); });
    s->runningReaders = static_cast<int>(streams.size());
    for (auto& [side, backend] : streams) {
        // Detached: a reader holds the session, so one stuck in its device cannot hang stop().
        std::thread([session, side = side, b = std::move(backend)]() mutable {
            session->readLoop(side, std::move(b));
        }).detach();
    }
    session_ = std::move(session);
}

void AudioCapture::stop() {
    if (!session_) return;
    session_->stopping.store(true, std::memory_order_release);
    {
        std::unique_lock lock(session_->readersMutex);
        session_->readersDone.wait_for(lock, kReaderStopWait,
                                       [this] { return session_->runningReaders == 0; });
    }
    session_->inbox.post(StopMark{});
    session_->audio.join();
    session_.reset();
}
