// The speech engine's real mode behind its WebSocket front, in process: 1 and 4 sessions each send 100 ms
// frames of PCM16 at real-time pace. Printed: p50 and p99 of the time from the frame that completes a chunk
// (the frame after whose recognition the engine sends a partial) to that partial's arrival, over every
// session. The baseline of the run is the same library stream fed the same frames directly: its push time
// for those frames (recognition alone, without the front, the socket and the other sessions). A second
// baseline pushes the same N streams straight into the library from N threads on the sessions' schedule
// (the other sessions' recognition included, the front and the sockets not): from a chunk frame's due
// time to the end of its push. It runs once before the engine and once after, and its ratio to the
// engine's figure is the engine's own share. A short run of the N streams at once comes first, so the
// graphs of their batch size are built before either side is timed. Each side's time is split into the
// wait before the push, the push and (the engine's) the way back to the client.
//
// Each partial is paired with the frame whose push gave it, in every path: the engine's recogniser is
// wrapped so that its streams note that frame per partial. Batched runs need not give the same floats as
// a stream alone, so on random weights a path can give more or fewer partials than another; the counts
// are printed. Only partials of frames that ran a chunk through the model count (the frames are the
// stream alone's, found by their push time).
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
#include <mutex>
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

// A push that gave a partial after running a chunk through the model. Frames that only extend the audio
// can give a partial too (a cache-aware stream reports its growing end time); they take well under a
// millisecond where a chunk takes tens, so a push of 2 ms or more of the stream alone counts as a chunk.
// Which frames run a chunk depends on the audio position alone (and on where an utterance ended), so the
// frames found in the stream alone are the chunk frames of every path.
constexpr double kChunkPushMs = 2.0;

// The stream alone: per frame whether it ran a chunk, the partials it gave (each with its frame) and the
// push times of the chunk frames that gave one (the baseline).
struct Reference {
    std::vector<bool> chunk;
    std::vector<size_t> partial_frames;
    std::vector<double> push_ms;
};

// Where a chunk partial's time went: from the frame's sending (or due time) to the start of its push,
// the push, and from the push's end to the partial's arrival at the client (the engine only).
struct Split {
    std::vector<double> total, queued, push, delivered;
    std::vector<double> light;  // pushes of the frames that ran no chunk
    size_t partials = 0, unpaired = 0;  // the engine's: its partial messages, sessions whose count is off
    void add(double total_ms, double queued_ms, double push_ms, double delivered_ms) {
        total.push_back(total_ms);
        queued.push_back(queued_ms);
        push.push_back(push_ms);
        delivered.push_back(delivered_ms);
    }
    void add(const Split& other) {
        total.insert(total.end(), other.total.begin(), other.total.end());
        queued.insert(queued.end(), other.queued.begin(), other.queued.end());
        push.insert(push.end(), other.push.begin(), other.push.end());
        delivered.insert(delivered.end(), other.delivered.begin(), other.delivered.end());
        light.insert(light.end(), other.light.begin(), other.light.end());
    }
    std::string summary() const {
        char text[300];
        std::snprintf(text, sizeof text,
                      "before push p50 %.1f p99 %.1f, push p50 %.1f p99 %.1f, to client p50 %.1f p99 %.1f ms; "
                      "pushes without a chunk p50 %.2f p99 %.2f ms",
                      korvel_bench::percentile(queued, 0.5), korvel_bench::percentile(queued, 0.99),
                      korvel_bench::percentile(push, 0.5), korvel_bench::percentile(push, 0.99),
                      korvel_bench::percentile(delivered, 0.5), korvel_bench::percentile(delivered, 0.99),
                      korvel_bench::percentile(light, 0.5), korvel_bench::percentile(light, 0.99));
        return text;
    }
};

double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

std::vector<float> frame_samples(const std::vector<int16_t>& audio, size_t frame) {
    const size_t at = frame * kFrame;
    std::vector<float> samples(std::min(kFrame, audio.size() - at));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(audio[at + i]) / 32768.0f;
    return samples;
}

size_t frame_count(const std::vector<int16_t>& audio) { return (audio.size() + kFrame - 1) / kFrame; }

size_t partials_in(const std::vector<speech::RecognitionEvent>& events) {
    size_t n = 0;
    for (const auto& e : events) n += e.final ? 0 : 1;
    return n;
}

Reference reference(speech::StreamRecognizer& recognizer, const std::vector<int16_t>& audio) {
    Reference out;
    auto stream = recognizer.start("en-US");
    std::vector<speech::RecognitionEvent> events;
    for (size_t frame = 0; frame < frame_count(audio); ++frame) {
        const std::vector<float> samples = frame_samples(audio, frame);
        events.clear();
        const auto t0 = Clock::now();
        stream->push(samples.data(), samples.size(), events);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        out.chunk.push_back(ms >= kChunkPushMs);
        const size_t partials = partials_in(events);
        out.partial_frames.insert(out.partial_frames.end(), partials, frame);
        if (partials > 0 && out.chunk.back()) out.push_ms.push_back(ms);
    }
    (void)stream->finish();
    return out;
}

// The N streams pushed straight into the library, each from its own thread at real-time pace from `start`:
// for every chunk frame whose push gave a partial, the time from the frame's due time to the end of its
// push, which includes waiting for the stream's previous frames. `partials` gets each stream's count.
Split concurrent_direct(speech::StreamRecognizer& recognizer, const std::vector<std::vector<int16_t>>& audio,
                        const std::vector<Reference>& references, Clock::time_point start, std::vector<size_t>& partials) {
    std::vector<Split> per_stream(audio.size());
    partials.assign(audio.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < audio.size(); ++i) {
        threads.emplace_back([&, i] {
            auto stream = recognizer.start("en-US");
            std::vector<speech::RecognitionEvent> events;
            for (size_t frame = 0; frame < frame_count(audio[i]); ++frame) {
                const Clock::time_point due = start + (frame + 1) * kFrameTime;
                std::this_thread::sleep_until(due);
                const std::vector<float> samples = frame_samples(audio[i], frame);
                events.clear();
                const Clock::time_point began = Clock::now();
                stream->push(samples.data(), samples.size(), events);
                const Clock::time_point ended = Clock::now();
                const size_t n = partials_in(events);
                partials[i] += n;
                if (!references[i].chunk[frame]) per_stream[i].light.push_back(ms_between(began, ended));
                if (n > 0 && references[i].chunk[frame])
                    per_stream[i].add(ms_between(due, ended), ms_between(due, began), ms_between(began, ended), 0.0);
            }
            (void)stream->finish();
        });
    }
    for (auto& t : threads) t.join();
    Split out;
    for (const auto& v : per_stream) out.add(v);
    return out;
}

// The first cohort of N streams builds the graphs of its batch size, which streams alone never needed;
// without this the engine, measured first, would pay for them and the direct streams after it would not.
void warm(speech::StreamRecognizer& recognizer, const std::vector<std::vector<int16_t>>& audio,
          const std::vector<Reference>& references) {
    constexpr size_t kWarmSamples = 4 * 16000;  // three chunks of either model
    std::vector<std::vector<int16_t>> heads;
    for (const auto& a : audio) heads.emplace_back(a.begin(), a.begin() + ptrdiff_t(std::min(kWarmSamples, a.size())));
    std::vector<size_t> ignored;
    (void)concurrent_direct(recognizer, heads, references, Clock::now() + std::chrono::milliseconds(100), ignored);
}

// The engine's recogniser seen from inside: every stream the engine starts notes, per partial it hands
// the front, the frame whose push gave it. The front sends a push's events before it reads the next
// frame, so a session's j-th partial message is its stream's j-th noted partial.
class NotingRecognizer final : public speech::StreamRecognizer {
  public:
    struct Notes {
        std::vector<float> first_frame;
        std::vector<size_t> partial_frames;
        std::vector<Clock::time_point> push_began, push_ended;  // per frame
    };

    explicit NotingRecognizer(std::shared_ptr<speech::StreamRecognizer> inner) : inner_(std::move(inner)) {}
    bool ready() const override { return inner_->ready(); }
    std::unique_ptr<speech::RecognitionStream> start(const std::string& language) override {
        auto notes = std::make_shared<Notes>();
        {
            std::lock_guard<std::mutex> guard(lock_);
            notes_.push_back(notes);
        }
        return std::make_unique<Stream>(inner_->start(language), std::move(notes));
    }

    // The notes of the stream that was sent `audio`, found by its first frame; taken out of the list.
    std::shared_ptr<Notes> take(const std::vector<int16_t>& audio) {
        const std::vector<float> first = frame_samples(audio, 0);
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = notes_.begin(); it != notes_.end(); ++it) {
            if ((*it)->first_frame != first) continue;
            auto found = *it;
            notes_.erase(it);
            return found;
        }
        return std::make_shared<Notes>();
    }

  private:
    class Stream final : public speech::RecognitionStream {
      public:
        Stream(std::unique_ptr<speech::RecognitionStream> inner, std::shared_ptr<Notes> notes)
            : inner_(std::move(inner)), notes_(std::move(notes)) {}
        void push(const float* samples, size_t count, std::vector<speech::RecognitionEvent>& events) override {
            if (frame_ == 0) notes_->first_frame.assign(samples, samples + count);
            const size_t before = events.size();
            notes_->push_began.push_back(Clock::now());
            inner_->push(samples, count, events);
            notes_->push_ended.push_back(Clock::now());
            for (size_t i = before; i < events.size(); ++i)
                if (!events[i].final) notes_->partial_frames.push_back(frame_);
            ++frame_;
        }
        std::string finish() override { return inner_->finish(); }

      private:
        std::unique_ptr<speech::RecognitionStream> inner_;
        std::shared_ptr<Notes> notes_;
        size_t frame_ = 0;
    };

    std::shared_ptr<speech::StreamRecognizer> inner_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Notes>> notes_;
};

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

// The N sessions through the engine, from `port`, on the same schedule as the direct streams.
Split engine_run(uint16_t port, NotingRecognizer& noting, const std::vector<std::vector<int16_t>>& audio,
                 const std::vector<Reference>& references) {
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(300);
    std::vector<std::unique_ptr<Session>> sessions;
    for (const auto& a : audio) sessions.push_back(std::make_unique<Session>(port, a, start));
    std::vector<std::thread> threads;
    for (auto& s : sessions) threads.emplace_back([&s] { s->run(); });
    for (auto& t : threads) t.join();

    Split engine;
    for (size_t i = 0; i < audio.size(); ++i) {
        const Session& s = *sessions[i];
        const std::shared_ptr<NotingRecognizer::Notes> notes = noting.take(audio[i]);
        const std::vector<size_t>& frames = notes->partial_frames;
        engine.partials += s.partials().size();
        for (size_t f = 0; f < notes->push_began.size(); ++f)
            if (!references[i].chunk[f]) engine.light.push_back(ms_between(notes->push_began[f], notes->push_ended[f]));
        if (frames.size() != s.partials().size()) ++engine.unpaired;
        for (size_t j = 0; j < std::min(s.partials().size(), frames.size()); ++j) {
            const size_t f = frames[j];
            if (!references[i].chunk[f]) continue;
            engine.add(ms_between(s.sent()[f], s.partials()[j]), ms_between(s.sent()[f], notes->push_began[f]),
                       ms_between(notes->push_began[f], notes->push_ended[f]), ms_between(notes->push_ended[f], s.partials()[j]));
        }
    }
    return engine;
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
    auto noting = std::make_shared<NotingRecognizer>(recognizer);
    const uint16_t port = serve(noting);
    for (int n : o.sessions) {
        std::vector<std::vector<int16_t>> audio;
        std::vector<Reference> references;
        std::vector<double> direct_ms;
        size_t alone_partials = 0;
        for (int i = 0; i < n; ++i) {
            audio.push_back(pcm(o.seconds, 21 + unsigned(i)));
            references.push_back(reference(*recognizer, audio.back()));
            direct_ms.insert(direct_ms.end(), references.back().push_ms.begin(), references.back().push_ms.end());
            alone_partials += references.back().partial_frames.size();
        }
        warm(*recognizer, audio, references);
        // The direct streams run before and after the engine, so a change of the machine's load during
        // the run weighs on both sides alike.
        std::vector<size_t> at_once_partials;
        Split direct = concurrent_direct(*recognizer, audio, references, Clock::now() + std::chrono::milliseconds(300),
                                         at_once_partials);
        const double before99 = korvel_bench::percentile(direct.total, 0.99);
        const Split engine = engine_run(port, *noting, audio, references);
        const Split after = concurrent_direct(*recognizer, audio, references, Clock::now() + std::chrono::milliseconds(300),
                                              at_once_partials);
        direct.add(after);
        const double after99 = korvel_bench::percentile(after.total, 0.99);
        size_t at_once_total = 0;
        for (size_t p : at_once_partials) at_once_total += p;
        const double c50 = korvel_bench::percentile(direct.total, 0.5), c99 = korvel_bench::percentile(direct.total, 0.99);
        const double e50 = korvel_bench::percentile(engine.total, 0.5), e99 = korvel_bench::percentile(engine.total, 0.99);
        double load[1] = {0};
        getloadavg(load, 1);
        std::printf("%-14s sessions %d  frame to partial: p50 %7.1f ms  p99 %7.1f ms  (%zu chunk partials)  "
                    "direct push: p50 %7.1f ms  p99 %7.1f ms  %d direct streams at once: p50 %7.1f ms  p99 %7.1f ms  "
                    "(%zu chunk partials; p99 %.1f before the engine, %.1f after)  engine / direct at once: p50 %.2f  "
                    "p99 %.2f  load %.1f\n"
                    "%-14s partials: engine %zu, direct at once %zu (the run after), streams alone %zu%s\n"
                    "%-14s engine: %s\n%-14s direct at once: %s\n",
                    label.c_str(), n, e50, e99, engine.total.size(), korvel_bench::percentile(direct_ms, 0.5),
                    korvel_bench::percentile(direct_ms, 0.99), n, c50, c99, direct.total.size(), before99, after99,
                    c50 > 0 ? e50 / c50 : 0.0, c99 > 0 ? e99 / c99 : 0.0, load[0], "", engine.partials, at_once_total,
                    alone_partials, engine.unpaired ? "  (some sessions' messages do not match their streams' partials)" : "",
                    "", engine.summary().c_str(), "", direct.summary().c_str());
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
