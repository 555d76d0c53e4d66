// The speech engine's real mode behind its WebSocket front, in process: 1 and 4 sessions each send 100 ms
// frames of PCM16 at real-time pace. Printed: p50 and p99 of the time from the frame that completes a chunk
// (the frame after whose recognition the engine sends a partial) to that partial's arrival, over every
// session. The baseline of the run is the same library stream fed the same frames directly: its push time
// for those frames (recognition alone, without the front, the socket and the other sessions). A second
// baseline pushes the same N streams straight into the library from N threads on the sessions' schedule
// (the other sessions' recognition included, the front and the sockets not): from a chunk frame's due
// time to the end of its push. Its ratio to the engine's figure is the engine's own share.
//
// Which frame completes a chunk is taken from that direct stream: the engine is deterministic, so its
// j-th partial follows the frame after which the direct stream gave its j-th partial, and that frame
// completed a chunk when its direct push ran the model.
//
// Models of FastConformer-L geometry with random F16 matrices: buffered CTC (1.0 s chunks) and cache-aware
// RNN-T (1.12 s chunks), with the engines' settings (no voice activity model). The engine runs at the
// library's 4 compute threads; the benchmark-only thread override does not reach the shared library.
//
// With --speech N, the two trained models instead, with the real voice activity beside them, at 1, 4 and 16
// sessions (or --sessions): the live model (cache-aware RNN-T) beside the CTC preview (buffered CTC) in the
// same run, each session N held-out sentences with 2 s of silence after each. Printed per model and session
// count: onset to first partial (p50, p99), the sentences of 0.8 s or more that showed a partial before their
// final, the median gap between partials while a sentence is spoken; then the live model's figures over the
// preview's.
//
// usage: SpeechEngineLatencyBench [--sessions 1,4] [--seconds 20] [--models ctc,rnnt] [--speech N]
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "BenchModels.h"
#include "BenchTiming.h"
#include "EngineRecognizerConfig.h"
#include "HttpServer.h"
#include "LibraryRecognizer.h"
#include "RealSpeech.h"
#include "RealtimeService.h"
#include "SpokenLatency.h"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const std::string kKey(64, 'k');
constexpr size_t kFrame = 1600;  // samples: 100 ms at 16 kHz
constexpr auto kFrameTime = std::chrono::milliseconds(100);

struct Options {
    std::vector<int> sessions{1, 4};
    double seconds = 20.0;
    bool ctc = true;
    bool rnnt = true;
    int speech = 0;  // sentences per session of the trained-model cases; 0 runs the generated models
    bool sessions_given = false;
};

std::vector<int16_t> pcm(double seconds, unsigned seed) {
    const std::vector<float> a = korvel_bench::speech_like(size_t(seconds * 16000.0), 16000, seed);
    std::vector<int16_t> out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = int16_t(std::lround(std::max(-1.0f, std::min(1.0f, a[i])) * 32767.0f));
    return out;
}

// Per partial of the direct stream, in order: the frame after which it came and whether that frame ran a
// chunk through the model. Frames that only extend the audio can give a partial too (a cache-aware
// stream reports its growing end time); they take well under a millisecond where a chunk takes tens, so
// a push of 2 ms or more counts as a chunk. The push times of the chunk frames are the baseline.
constexpr double kChunkPushMs = 2.0;

struct Reference {
    std::vector<size_t> partial_frames;
    std::vector<bool> chunk;
    std::vector<double> push_ms;
};

Reference reference(speech::StreamRecognizer& recognizer, const std::vector<int16_t>& audio) {
    Reference out;
    auto stream = recognizer.start("en-US");
    std::vector<float> samples;
    std::vector<speech::RecognitionEvent> events;
    for (size_t at = 0, frame = 0; at < audio.size(); at += kFrame, ++frame) {
        const size_t n = std::min(kFrame, audio.size() - at);
        samples.resize(n);
        for (size_t i = 0; i < n; ++i) samples[i] = float(audio[at + i]) / 32768.0f;
        events.clear();
        const auto t0 = Clock::now();
        stream->push(samples.data(), n, events);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        bool partial = false;
        for (const auto& e : events) {
            if (e.final) continue;
            out.partial_frames.push_back(frame);
            out.chunk.push_back(ms >= kChunkPushMs);
            partial = true;
        }
        if (partial && ms >= kChunkPushMs) out.push_ms.push_back(ms);
    }
    (void)stream->finish();
    return out;
}

// The N streams pushed straight into the library, each from its own thread at real-time pace from `start`:
// for every frame that gave a partial after running a chunk (as in the references), the time from the
// frame's due time to the end of its push, which includes waiting for the stream's previous frames.
std::vector<double> concurrent_direct(speech::StreamRecognizer& recognizer, const std::vector<std::vector<int16_t>>& audio,
                                      const std::vector<Reference>& references, Clock::time_point start) {
    std::vector<std::vector<double>> per_stream(audio.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < audio.size(); ++i) {
        threads.emplace_back([&, i] {
            auto stream = recognizer.start("en-US");
            std::vector<float> samples;
            std::vector<speech::RecognitionEvent> events;
            size_t partial = 0;
            for (size_t at = 0, frame = 0; at < audio[i].size(); at += kFrame, ++frame) {
                const Clock::time_point due = start + (frame + 1) * kFrameTime;
                std::this_thread::sleep_until(due);
                const size_t n = std::min(kFrame, audio[i].size() - at);
                samples.resize(n);
                for (size_t k = 0; k < n; ++k) samples[k] = float(audio[i][at + k]) / 32768.0f;
                events.clear();
                stream->push(samples.data(), n, events);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
                for (const auto& e : events) {
                    if (e.final) continue;
                    if (partial < references[i].chunk.size() && references[i].chunk[partial]) per_stream[i].push_back(ms);
                    ++partial;
                }
            }
            (void)stream->finish();
        });
    }
    for (auto& t : threads) t.join();
    std::vector<double> out;
    for (const auto& v : per_stream) out.insert(out.end(), v.begin(), v.end());
    return out;
}

// One client session: frames on a real-time schedule, replies read as they come, on one thread.
class Session {
  public:
    Session(uint16_t port, const std::vector<int16_t>& audio, Clock::time_point start)
        : socket_(context_), timer_(context_), audio_(audio), start_(start), port_(port) {}

    void run() {
        socket_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port_});
        socket_.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& rq) { rq.set(boost::beast::http::field::authorization, "Bearer " + kKey); }));
        socket_.handshake("127.0.0.1:" + std::to_string(port_), "/v1/audio/transcriptions/realtime");
        socket_.text(true);
        socket_.write(asio::buffer(
            std::string(R"({"type":"start","id":"1","language":"en-US","sample_rate":16000,"encoding":"pcm_s16le"})")));
        read();
        schedule();
        context_.run();
    }

    const std::vector<Clock::time_point>& sent() const { return sent_; }
    const std::vector<Clock::time_point>& partials() const { return partials_; }
    // Partials and finals in order of arrival.
    const std::vector<std::pair<Clock::time_point, bool>>& captions() const { return captions_; }

  private:
    void read() {
        socket_.async_read(buffer_, [this](boost::system::error_code error, size_t) {
            if (error) return;  // closed after the last final
            const auto now = Clock::now();
            auto message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer_.data()), nullptr, false);
            buffer_.consume(buffer_.size());
            const std::string type = message.is_object() ? message.value("type", "") : "";
            if (type == "partial") partials_.push_back(now);
            if (type == "partial" || type == "final") captions_.emplace_back(now, type == "final");
            read();
        });
    }

    void schedule() {
        timer_.expires_at(start_ + sent_.size() * kFrameTime);
        timer_.async_wait([this](boost::system::error_code error) {
            if (error) return;
            const size_t at = sent_.size() * kFrame;
            if (at >= audio_.size()) {
                socket_.text(true);
                end_ = R"({"type":"end"})";
                socket_.async_write(asio::buffer(end_), [](boost::system::error_code, size_t) {});
                return;
            }
            const size_t n = std::min(kFrame, audio_.size() - at);
            sent_.push_back(Clock::now());
            socket_.binary(true);
            socket_.async_write(asio::buffer(audio_.data() + at, n * 2), [this](boost::system::error_code error, size_t) {
                if (!error) schedule();
            });
        });
    }

    asio::io_context context_;
    websocket::stream<tcp::socket> socket_;
    asio::steady_timer timer_;
    boost::beast::flat_buffer buffer_;
    const std::vector<int16_t>& audio_;
    Clock::time_point start_;
    uint16_t port_;
    std::string end_;
    std::vector<Clock::time_point> sent_;
    std::vector<Clock::time_point> partials_;
    std::vector<std::pair<Clock::time_point, bool>> captions_;
};

uint16_t serve(std::shared_ptr<speech::StreamRecognizer> recognizer) {
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    auto server = std::make_shared<engine::HttpServer>(
        engine::ServerGuards{kKey}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    server->bind(0);
    std::thread([server] { server->serve(); }).detach();
    return server->port();
}

void bench_model(const std::string& label, const std::string& path, const Options& o) {
    engine::EngineModelPaths paths;
    paths.model = path;
    std::string failure;
    auto recognizer = std::make_shared<speech::LibraryRecognizer>(paths, [&](const std::string& text) { failure = text; });
    while (!recognizer->ready() && failure.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!failure.empty()) {
        std::printf("%s: the engine did not load: %s\n", label.c_str(), failure.c_str());
        return;
    }
    const uint16_t port = serve(recognizer);
    for (int n : o.sessions) {
        std::vector<std::vector<int16_t>> audio;
        std::vector<Reference> references;
        std::vector<double> direct_ms;
        for (int i = 0; i < n; ++i) {
            audio.push_back(pcm(o.seconds, 21 + unsigned(i)));
            references.push_back(reference(*recognizer, audio.back()));
            direct_ms.insert(direct_ms.end(), references.back().push_ms.begin(), references.back().push_ms.end());
        }
        const Clock::time_point start = Clock::now() + std::chrono::milliseconds(300);
        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < n; ++i) sessions.push_back(std::make_unique<Session>(port, audio[size_t(i)], start));
        std::vector<std::thread> threads;
        for (auto& s : sessions) threads.emplace_back([&s] { s->run(); });
        for (auto& t : threads) t.join();

        std::vector<double> latency_ms;
        size_t mismatched = 0;
        for (int i = 0; i < n; ++i) {
            const Session& s = *sessions[size_t(i)];
            const Reference& r = references[size_t(i)];
            if (s.partials().size() != r.partial_frames.size()) ++mismatched;
            for (size_t j = 0; j < std::min(s.partials().size(), r.partial_frames.size()); ++j)
                if (r.chunk[j])
                    latency_ms.push_back(std::chrono::duration<double, std::milli>(s.partials()[j] -
                                                                                  s.sent()[r.partial_frames[j]])
                                             .count());
        }
        const std::vector<double> concurrent =
            concurrent_direct(*recognizer, audio, references, Clock::now() + std::chrono::milliseconds(300));
        const double c50 = korvel_bench::percentile(concurrent, 0.5), c99 = korvel_bench::percentile(concurrent, 0.99);
        const double e50 = korvel_bench::percentile(latency_ms, 0.5), e99 = korvel_bench::percentile(latency_ms, 0.99);
        double load[1] = {0};
        getloadavg(load, 1);
        std::printf("%-14s sessions %d  frame to partial: p50 %7.1f ms  p99 %7.1f ms  (%zu chunk partials)  "
                    "direct push: p50 %7.1f ms  p99 %7.1f ms  %d direct streams at once: p50 %7.1f ms  p99 %7.1f ms  "
                    "engine / direct at once: p50 %.2f  p99 %.2f  load %.1f%s\n",
                    label.c_str(), n, e50, e99, latency_ms.size(), korvel_bench::percentile(direct_ms, 0.5),
                    korvel_bench::percentile(direct_ms, 0.99), n, c50, c99, c50 > 0 ? e50 / c50 : 0.0,
                    c99 > 0 ? e99 / c99 : 0.0, load[0], mismatched ? "  (partial counts differ from the direct stream)" : "");
        std::fflush(stdout);
    }
}

// The engines stay up to the end (their servers hold them), so each model file stays while it runs.
void run_models(const Options& o) {
    korvel_bench::ScratchDir dir("korvel-engine-latency-bench");
    if (o.ctc) {
        const std::string path = dir.path() + "/ctc.gguf";
        korvel_bench::write_large_model(path, korvel_bench::Head::ctc, false);
        bench_model("buffered CTC", path, o);
    }
    if (o.rnnt) {
        const std::string path = dir.path() + "/rnnt-cache.gguf";
        korvel_bench::write_large_model(path, korvel_bench::Head::rnnt, true);
        bench_model("cache RNN-T", path, o);
    }
}

std::shared_ptr<speech::LibraryRecognizer> loaded(const engine::EngineModelPaths& paths, const std::string& label) {
    std::string failure;
    auto recognizer = std::make_shared<speech::LibraryRecognizer>(paths, [&](const std::string& text) { failure = text; });
    while (!recognizer->ready() && failure.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!failure.empty()) {
        std::printf("%s: the engine did not load: %s\n", label.c_str(), failure.c_str());
        return nullptr;
    }
    return recognizer;
}

void bench_speech(const Options& o) {
    const std::pair<std::string, std::string> models[] = {{"CTC preview", korvel_test::real::kTinyModel},
                                                          {"live RNN-T", korvel_test::real::kLiveModel}};
    std::vector<std::vector<korvel_bench::LatencyFigures>> figures(2);
    for (size_t m = 0; m < 2; ++m) {
        engine::EngineModelPaths paths;
        paths.model = models[m].second;
        paths.vad = korvel_test::real::kVadModel;
        auto recognizer = loaded(paths, models[m].first);
        if (!recognizer) return;
        const uint16_t port = serve(recognizer);
        for (int n : o.sessions) {
            std::vector<korvel_bench::SpokenStream> spoken;
            std::vector<std::vector<int16_t>> audio;
            for (int i = 0; i < n; ++i) {
                spoken.push_back(korvel_bench::spoken_stream(size_t(i * o.speech), size_t(o.speech), 32000));
                audio.push_back(spoken.back().pcm);
            }
            const Clock::time_point start = Clock::now() + std::chrono::milliseconds(300);
            std::vector<std::unique_ptr<Session>> sessions;
            for (int i = 0; i < n; ++i) sessions.push_back(std::make_unique<Session>(port, audio[size_t(i)], start));
            std::vector<std::thread> threads;
            for (auto& s : sessions) threads.emplace_back([&s] { s->run(); });
            for (auto& t : threads) t.join();
            korvel_bench::LatencyFigures f;
            for (int i = 0; i < n; ++i) {
                // Frame k is sent when the 100 ms it holds have been spoken: frame 0 at 100 ms on the clock.
                const Clock::time_point zero = sessions[size_t(i)]->sent().front() - kFrameTime;
                std::vector<korvel_bench::CaptionEvent> events;
                for (const auto& [at, final] : sessions[size_t(i)]->captions())
                    events.push_back({std::chrono::duration<double, std::milli>(at - zero).count(), final});
                f.add(spoken[size_t(i)], events);
            }
            figures[m].push_back(f);
            std::printf("%-12s sessions %2d  %s\n", models[m].first.c_str(), n, f.summary().c_str());
            std::fflush(stdout);
        }
    }
    auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    for (size_t c = 0; c < o.sessions.size(); ++c) {
        const korvel_bench::LatencyFigures& live = figures[1][c];
        const korvel_bench::LatencyFigures& ctc = figures[0][c];
        std::printf("sessions %2d  live / preview: first partial p50 %.2f  p99 %.2f  partial gap p50 %.2f\n",
                    o.sessions[c],
                    ratio(korvel_bench::percentile(live.first_partial_ms, 0.5), korvel_bench::percentile(ctc.first_partial_ms, 0.5)),
                    ratio(korvel_bench::percentile(live.first_partial_ms, 0.99), korvel_bench::percentile(ctc.first_partial_ms, 0.99)),
                    ratio(korvel_bench::percentile(live.gap_ms, 0.5), korvel_bench::percentile(ctc.gap_ms, 0.5)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sessions" && i + 1 < argc) {
            o.sessions = korvel_bench::parse_list(argv[++i]);
            o.sessions_given = true;
        } else if (a == "--speech" && i + 1 < argc) o.speech = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) o.seconds = std::atof(argv[++i]);
        else if (a == "--models" && i + 1 < argc) {
            const std::string m = argv[++i];
            o.ctc = m.find("ctc") != std::string::npos;
            o.rnnt = m.find("rnnt") != std::string::npos;
        } else {
            std::printf("usage: %s [--sessions 1,4] [--seconds 20] [--models ctc,rnnt] [--speech N]\n", argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    if (o.speech > 0) {
        if (!o.sessions_given) o.sessions = {1, 4, 16};
        std::printf("speech engine in process, trained models with the real voice activity, %d held-out sentences per "
                    "session with 2 s of silence after each, in 100 ms frames at real-time pace\n",
                    o.speech);
        bench_speech(o);
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::printf("speech engine in process, %.0f s per session in 100 ms frames at real-time pace, 4 compute threads\n",
                o.seconds);
    run_models(o);
    // The servers still run on their own threads: end as the engine does, without destructors under them.
    std::fflush(stdout);
    std::_Exit(0);
}
