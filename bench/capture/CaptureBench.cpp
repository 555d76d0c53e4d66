// The cost of the capture path per second of audio (segmentation, metering, recording, and all of them
// together behind the audio thread), as a share of one core, and the delay from a sample leaving the
// backend to its live event on the GUI thread. Real time is the baseline: "core_%" is the process's CPU
// seconds per second of audio, times 100 (so 1 means 1% of one core).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMetaObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "Capture/AudioCapture.h"
#include "Capture/CaptureMeter.h"
#include "Capture/ClassroomRecordingArchive.h"
#include "Capture/ClassroomRecordingWriter.h"
#include "Capture/SyntheticAudioBackend.h"
#include "Capture/VoiceSegmenter.h"

namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 800;  // what the sound server hands over every 50 ms

// Speech-like test audio: 2 s voiced (a 200 Hz buzz with some noise), 1 s quiet, repeated.
std::vector<float> lectureAudio(double seconds) {
    std::vector<float> out(size_t(seconds * kRate));
    uint32_t noise = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / kRate;
        const bool voiced = std::fmod(t, 3.0) < 2.0;
        const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.002;
        out[i] = float((voiced ? 0.2 * std::sin(2 * std::numbers::pi * 200 * t) : 0.0) + n);
    }
    return out;
}

const std::vector<float>& audio60() {
    static const std::vector<float> audio = lectureAudio(60);
    return audio;
}

// CPU time of the whole process (every capture thread), in seconds.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Percent of one core: process CPU seconds per second of audio, times 100.
void reportShareOfCore(benchmark::State& state, double cpuSeconds, double audioSecondsPerIteration) {
    state.counters["core_%"] = 100.0 * cpuSeconds / (audioSecondsPerIteration * double(state.iterations()));
}

void BM_Segmentation(benchmark::State& state) {
    const auto& audio = audio60();
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        VoiceSegmenter segmenter(SegmenterConfig{});
        size_t events = 0;
        for (size_t at = 0; at < audio.size(); at += kBlock)
            events += segmenter.push(std::span<const float>(audio).subspan(at, kBlock)).size();
        events += segmenter.finish().size();
        benchmark::DoNotOptimize(events);
    }
    reportShareOfCore(state, processCpuSeconds() - cpu, 60);
}
BENCHMARK(BM_Segmentation)->Unit(benchmark::kMillisecond);

void BM_Meter(benchmark::State& state) {
    const auto& audio = audio60();
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        CaptureMeter meter;
        size_t readings = 0;
        for (size_t at = 0; at < audio.size(); at += kBlock)
            readings += meter.push(std::span<const float>(audio).subspan(at, kBlock)).size();
        benchmark::DoNotOptimize(readings);
    }
    reportShareOfCore(state, processCpuSeconds() - cpu, 60);
}
BENCHMARK(BM_Meter)->Unit(benchmark::kMillisecond);

// Appending on the audio thread plus the writer thread's writes, syncs and the final merge.
void BM_Recording(benchmark::State& state) {
    const auto& audio = audio60();
    QTemporaryDir temp;
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(temp.path());
        auto writer = archive.beginRecording();
        for (size_t at = 0; at < audio.size(); at += kBlock)
            writer->append(std::span<const float>(audio).subspan(at, kBlock));
        benchmark::DoNotOptimize(writer->finish());
    }
    reportShareOfCore(state, processCpuSeconds() - cpu, 60);
}
BENCHMARK(BM_Recording)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Everything behind the backend: reader thread, audio thread (segmenter, meter, recording buffer) and
// the writer thread, fed as fast as the backend can deliver.
void BM_WholeCapturePath(benchmark::State& state) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->microphone = audio60();
    QTemporaryDir temp;
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(temp.path());
        std::shared_ptr<ClassroomRecordingWriter> writer = archive.beginRecording();
        AudioCapture capture(SyntheticAudioBackend::factory(script), [] { return int64_t(0); });
        std::mutex m;
        std::condition_variable cv;
        double metered = 0;
        capture.start(
            AudioSource::microphone, SegmenterConfig{},
            [&](AudioCaptureEvent e) {
                if (auto* meter = std::get_if<AudioCaptureEvent::Meter>(&e.value)) {
                    std::lock_guard lock(m);
                    metered = meter->duration;
                    cv.notify_all();
                }
            },
            writer);
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return metered >= 59.95; });
        }
        capture.stop();
        benchmark::DoNotOptimize(writer->finish());
    }
    reportShareOfCore(state, processCpuSeconds() - cpu, 60);
}
BENCHMARK(BM_WholeCapturePath)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Delay from the backend handing over a block to the live event that carries its samples arriving on
// the GUI thread, with the backend paced in real time. The pre-roll is left out: it is audio from
// before the onset, old by design.
void BM_LiveEventDelay(benchmark::State& state) {
    const double seconds = 12;
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->microphone = lectureAudio(seconds);
    script->paced = true;
    using Clock = std::chrono::steady_clock;
    std::mutex deliveredMutex;
    std::vector<Clock::time_point> delivered;  // time each block left the backend
    script->onRead = [&](AudioInputBackend::Device, size_t) {
        std::lock_guard lock(deliveredMutex);
        delivered.push_back(Clock::now());
    };
    std::vector<double> delays;
    for (auto _ : state) {
        delivered.clear();
        struct Chunk {
            Clock::time_point received;
            qsizetype bytes;
        };
        QHash<QUuid, std::vector<Chunk>> chunks;
        std::vector<CapturedSegment> segments;
        QEventLoop loop;
        auto onGui = [&](AudioCaptureEvent e) {
            if (auto* live = std::get_if<AudioCaptureEvent::Live>(&e.value)) {
                for (const auto& le : live->events)
                    if (auto* a = std::get_if<LiveAudioEvent::Audio>(&le.value))
                        chunks[a->id].push_back({Clock::now(), a->pcm16le.size()});
            } else if (auto* s = std::get_if<CapturedSegment>(&e.value)) {
                segments.push_back(*s);
            } else if (std::holds_alternative<AudioCaptureEvent::Finished>(e.value)) {
                loop.quit();
            }
        };
        AudioCapture capture(SyntheticAudioBackend::factory(script));
        QObject* gui = QCoreApplication::instance();
        capture.start(AudioSource::microphone, SegmenterConfig{}, [&, gui](AudioCaptureEvent e) {
            // The application's hop to its GUI thread.
            QMetaObject::invokeMethod(
                gui, [&onGui, e = std::move(e)]() mutable { onGui(std::move(e)); }, Qt::QueuedConnection);
        });
        // stop() returns only after Finished was queued, so it runs beside the GUI loop, not on it.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.2));
            capture.stop();
        });
        loop.exec();
        stopper.join();
        std::lock_guard lock(deliveredMutex);
        for (const CapturedSegment& s : segments) {
            const auto start = size_t(std::llround(s.offset * kRate));
            const size_t preRoll = std::min<size_t>(start, 4800);
            size_t at = start;
            for (const Chunk& c : chunks.value(s.id)) {
                for (size_t i = 0; i < size_t(c.bytes / 2); ++i, ++at) {
                    if (at < start + preRoll || at / kBlock >= delivered.size()) continue;
                    delays.push_back(
                        std::chrono::duration<double, std::milli>(c.received - delivered[at / kBlock])
                            .count());
                }
            }
        }
    }
    std::sort(delays.begin(), delays.end());
    auto pct = [&](double p) { return delays.empty() ? 0.0 : delays[size_t(p * double(delays.size() - 1))]; };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p95_ms"] = pct(0.95);
    state.counters["max_ms"] = pct(1.0);
}
BENCHMARK(BM_LiveEventDelay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
