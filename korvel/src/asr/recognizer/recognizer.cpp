#include "korvel/asr/recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "asr/diarization/diar_model.h"
#include "asr/diarization/diar_stream.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/asr_runner.h"
#include "asr/recognizer/buffered_stream_runner.h"
#include "asr/recognizer/cache_stream_runner.h"
#include "asr/recognizer/offline_position_limit.h"
#include "asr/recognizer/offline_runner.h"
#include "asr/vad/silero_vad.h"
#include "korvel/resampler.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/log.h"

namespace korvel::asr {

namespace {

constexpr const char* kLogFile = "korvel/src/asr/recognizer";

const char* head_name(int kind) {
    switch (kind) {
        case 0: return "ctc";
        case 1: return "rnnt";
        case 2: return "tdt";
        default: return "unknown";
    }
}

ggml_runtime::Params backend_params(int32_t gpu) {
    ggml_runtime::Params p;
    p.use_gpu = gpu >= 0;
    p.gpu_device_idx = std::max(gpu, 0);
    p.pe_bin_path = "";
    return p;
}

// The sentence-terminator test of the greedy CTC decoder: one leading U+2581 removed, then exactly one
// terminator.
bool is_sentence_terminator_piece(std::string piece) {
    static const std::string kSpace = "\xE2\x96\x81";
    if (piece.compare(0, kSpace.size(), kSpace) == 0) piece.erase(0, kSpace.size());
    return piece == "!" || piece == "." || piece == "?" || piece == "\xE0\xA5\xA4" || piece == "\xE0\xA5\xA5";
}

// Counts a request in and out, and sets the calling thread's batch target to the request cohort's for it.
class RequestScope {
  public:
    RequestScope(std::atomic<int32_t>& in_flight, IngressBatchCoordinator& cohort)
        : in_flight_(in_flight), target_(std::max(cohort.arrive(in_flight_.fetch_add(1) + 1), 0)) {}
    ~RequestScope() { in_flight_.fetch_sub(1); }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

  private:
    std::atomic<int32_t>& in_flight_;
    BatchCohortTargetScope target_;
};

// What `n` samples at `rate` come to at the model's rate: the resampler's round(n x model / rate), half
// up. Nothing for a rate the first push will refuse.
size_t samples_at_model_rate(size_t n, int rate, int model_rate) {
    if (rate == 0 || rate == model_rate) return n;
    if (!audio::supported_input_sample_rate(rate) || model_rate <= 0) return 0;
    const unsigned __int128 numerator = static_cast<unsigned __int128>(n) * unsigned(model_rate) * 2 + unsigned(rate);
    return static_cast<size_t>(numerator / (static_cast<unsigned __int128>(unsigned(rate)) * 2));
}

}  // namespace

Recognizer::Recognizer(RecognizerConfig config)
    : backend_(std::make_unique<ggml_runtime::BackendManager>(backend_params(config.gpu))),
      config_(std::move(config)),
      stream_cohort_(config_.batching),
      request_cohort_(config_.batching) {
    if (!(config_.chunk_size > 0.0f) || !(config_.left_padding >= 0.0f) || !(config_.right_padding >= 0.0f))
        throw std::invalid_argument(
            "invalid streaming geometry: chunk_size must be > 0 and paddings must be >= 0");
    // Known before anything heavy is loaded, so a bad preset leaves no model behind.
    if (!config_.diar_preset.empty()) (void)DiarGeometry::preset(config_.diar_preset);
    model_ = std::shared_ptr<AsrModel>(AsrModel::load(*backend_, config_.model_path, config_.batching));
    name_ = config_.model_name.empty() ? model_->name() : config_.model_name;
    check_stream_geometry_();
    postprocessor_ = std::make_unique<postproc::Postprocessor>(config_.postproc, backend_.get(),
                                                               model_writes_punctuation_(), config_.batching);
    const bool vad_wanted = config_.vad_masker.enabled ||
                            (config_.vad_endpointer.enabled && config_.vad_endpointer.vad_based);
    if (!config_.vad_model_path.empty() && vad_wanted) {
        vad_model_ = std::make_shared<SileroVadModel>(*backend_, config_.vad_model_path, config_.batching);
        // Streams feed the detector model-rate audio.
        if (vad_model_->config().sample_rate != sample_rate()) {
            throw std::invalid_argument("voice-activity model runs at " +
                                        std::to_string(vad_model_->config().sample_rate) +
                                        " Hz but the recognition model at " + std::to_string(sample_rate()) + " Hz");
        }
        ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, kLogFile, __LINE__, "Recognizer",
                                   "[recognizer] VAD weights/session loaded once and shared across streams\n");
    }
    if (!config_.diar_model_path.empty()) {
        diarizer_ = std::make_unique<DiarModel>(*backend_, config_.diar_model_path, config_.batching);
        const int diar_rate = diarizer_->sortformer.config().sample_rate;
        if (diar_rate != sample_rate()) {
            throw std::invalid_argument("diarization model runs at " + std::to_string(diar_rate) +
                                        " Hz but the recognition model at " + std::to_string(sample_rate()) + " Hz");
        }
        const DiarGeometry g = diar_geometry_();
        ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, kLogFile, __LINE__, "Recognizer",
                                   "[recognizer] diarizer loaded: %s (spkcache=%d fifo=%d chunk=%d rc=%d)\n",
                                   config_.diar_model_path.c_str(), g.spkcache_len, g.fifo_len, g.chunk_len,
                                   g.chunk_right_context);
    }
    log_model_status();
}

Recognizer::~Recognizer() {
    vad_model_.reset();
    postprocessor_.reset();
    diarizer_.reset();
    model_.reset();
    backend_.reset();
}

// Refuses at construction what would otherwise fail only at a stream's first step.
void Recognizer::check_stream_geometry_() const {
    const EncoderConfig& enc = model_->encoder_config();
    if (model_->head_kind() == 0) {
        const int rate = sample_rate();
        const float chunk = config_.chunk_size * float(rate);
        const uint64_t chunk_samples = chunk > 0.0f ? uint64_t(chunk) : 0;
        const int64_t per_frame = int64_t(enc.subsampling_factor) * std::max<int64_t>(
            static_cast<int64_t>(model_->frontend_config().window_stride * float(rate) + 0.5f), 1);
        if (per_frame <= 0 || chunk_samples / uint64_t(per_frame) < 1)
            throw std::invalid_argument("invalid streaming geometry: chunk_size must cover at least one encoder frame");
        return;
    }
    if (!enc.cache_supported) return;
    const int right = config_.rnnt_right_context >= 0 ? config_.rnnt_right_context : enc.train_right_ctx;
    const int64_t window = int64_t(enc.train_left_ctx) + right + 1;
    if (window > enc.pos_emb_max_len) {
        throw std::invalid_argument("invalid streaming geometry: cache-aware context of " + std::to_string(window) +
                                    " frames (left " + std::to_string(enc.train_left_ctx) + " + right " +
                                    std::to_string(right) + " + 1) exceeds the positional-encoding limit of " +
                                    std::to_string(enc.pos_emb_max_len));
    }
}

bool Recognizer::model_writes_punctuation_() const {
    const std::vector<std::string>& vocab = model_->vocab();
    return std::any_of(vocab.begin(), vocab.end(), is_sentence_terminator_piece);
}

DiarGeometry Recognizer::diar_geometry_() const {
    return config_.diar_preset.empty() ? config_.diar_geometry : DiarGeometry::preset(config_.diar_preset);
}

bool Recognizer::model_can_stream_() const {
    return model_->head_kind() == 0 || model_->encoder_config().cache_supported;
}

std::string Recognizer::backend_name_() const {
    if (!backend_name_override_.empty()) return backend_name_override_;
    if (backend_->backends.empty()) return std::string();
    return ggml_backend_name(backend_->backends.front());
}

bool Recognizer::gpu_switch_on_() const { return force_gpu_switch_ || backend_->params.use_gpu; }

std::vector<std::string> Recognizer::supported_languages() const {
    std::vector<std::string> languages = model_->prompt_languages();
    if (languages.empty()) return {"en-US"};
    // The prompt dictionary has no defined order; callers get a stable one.
    std::sort(languages.begin(), languages.end());
    return languages;
}

int Recognizer::sample_rate() const { return model_->frontend_config().sample_rate; }

double Recognizer::ms_per_enc_frame() const {
    const MelSpecConfig& fe = model_->frontend_config();
    const int hop = static_cast<int>(fe.window_stride * float(fe.sample_rate) + 0.5f);
    return double(model_->encoder_config().subsampling_factor) * double(hop) * 1000.0 / double(fe.sample_rate);
}

BatchMetrics Recognizer::vad_batch_metrics() const { return vad_model_ ? vad_model_->batch_metrics() : BatchMetrics{}; }

std::unique_ptr<AsrRunner> Recognizer::make_runner_() const {
    if (runner_factory_) return runner_factory_();
    if (model_->head_kind() == 0)
        return std::make_unique<BufferedStreamRunner>(static_cast<CtcModel*>(model_.get()), config_, vad_model_);
    if (model_->encoder_config().cache_supported)
        return std::make_unique<CacheStreamRunner>(static_cast<RnntModel*>(model_.get()), config_, vad_model_);
    throw std::runtime_error("this transducer encoder is offline-only and cannot serve StreamingRecognize");
}

void Recognizer::log_model_status() const {
    if (!config_.log_mode) return;
    const std::string backend = backend_->backends.empty() ? std::string("CPU") : backend_name_();
    std::string line = "[asr] model=" + name_ + " head=" + head_name(model_->head_kind()) + " backend=" + backend;
    if (vad_model_) line += " vad=on";
    if (diarizer_) line += " diarization=on";
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Recognizer::log_execution_status(bool streaming) const {
    if (!config_.log_mode) return;
    const EncoderConfig& enc = model_->encoder_config();
    const int kind = model_->head_kind();
    if (streaming) {
        std::call_once(streaming_mode_logged_, [&] {
            if (kind == 0) {
                std::fprintf(stderr, "[asr] mode=streaming head=ctc chunk=%.2fs left=%.2fs right=%.2fs window=%.2fs\n",
                             double(config_.chunk_size), double(config_.left_padding), double(config_.right_padding),
                             double(config_.chunk_size + config_.left_padding + config_.right_padding));
                return;
            }
            const int left = enc.train_left_ctx;
            const int right = config_.rnnt_right_context >= 0 ? config_.rnnt_right_context : enc.train_right_ctx;
            std::fprintf(stderr,
                         "[asr] mode=streaming head=%s left=%d center=%d right=%d attention=%d encoder-frames "
                         "step=%.0fms\n",
                         head_name(kind), left, 1, right, left + right + 1, ms_per_enc_frame() * double(right + 1));
        });
        return;
    }
    std::call_once(offline_mode_logged_, [&] {
        if (enc.offline_left_ctx < 0 && enc.offline_right_ctx < 0) {
            std::fprintf(stderr, "[asr] mode=offline head=%s attention=full-context\n", head_name(kind));
        } else {
            std::fprintf(stderr, "[asr] mode=offline head=%s attention-left=%d attention-right=%d encoder-frames\n",
                         head_name(kind), enc.offline_left_ctx, enc.offline_right_ctx);
        }
    });
}

Result Recognizer::recognize(const float* samples, size_t n, AsrRequestOptions options, const std::string& language,
                             int sample_rate) {
    return recognize_in_pieces(n, sample_rate, std::move(options), language,
                               [&](RecognitionStream& stream) { stream.push(samples, n, sample_rate); });
}

Result Recognizer::recognize_in_pieces(size_t n, int sample_rate, AsrRequestOptions options,
                                       const std::string& language,
                                       const std::function<void(RecognitionStream&)>& feed) {
    RequestScope scope(requests_in_flight_, request_cohort_);
    // A cache-aware encoder learned what its runner feeds it (the zero prime, the chunks, their caches), so a
    // whole recording goes through that runner too and gives the text the live stream gives.
    const bool cache_aware = model_->head_kind() != 0 && model_->encoder_config().cache_supported;
    const bool over_limit = exceeds_offline_position_limit(*model_, n, sample_rate);
    const bool streaming = cache_aware || (over_limit && model_can_stream_());
    std::unique_ptr<AsrRunner> runner =
        streaming ? make_runner_() : std::unique_ptr<AsrRunner>(std::make_unique<OfflineRunner>(model_.get(), config_));
    log_execution_status(streaming);
    if (model_->has_prompt()) runner->set_prompt_index(model_->prompt_index_for_lang(language));
    runner->reserve_audio(samples_at_model_rate(n, sample_rate, this->sample_rate()));
    options.language = language;
    RecognitionStream stream(this, std::move(runner), std::move(options), false);
    feed(stream);
    return stream.finish();
}

std::unique_ptr<RecognitionStream> Recognizer::streaming_recognize(AsrRequestOptions options,
                                                                   const std::string& language, bool cohort) {
    options.language = language;
    std::unique_ptr<AsrRunner> runner = make_runner_();
    log_execution_status(true);
    if (model_->has_prompt()) runner->set_prompt_index(model_->prompt_index_for_lang(language));
    return std::make_unique<RecognitionStream>(this, std::move(runner), std::move(options), cohort);
}

namespace {

// Pieces of 100 ms covering the streaming window, at least 4 s.
int warmup_pieces(const RecognizerConfig& c) {
    const float seconds = std::max(c.chunk_size + c.left_padding + c.right_padding, 4.0f);
    return std::max(static_cast<int>(seconds * 10.0f + 0.999f), 1);
}

}  // namespace

void Recognizer::warm_runner_(AsrRunner& runner) const {
    const std::vector<float> piece(size_t(std::max(sample_rate() / 10, 1)), 0.0f);
    const int n = warmup_pieces(config_);
    for (int i = 0; i < n; ++i) {
        runner.feed_audio(piece.data(), piece.size());
        (void)runner.step();
    }
    (void)runner.finalize();
}

void Recognizer::warmup() {
    const bool streaming = model_can_stream_();
    {
        std::unique_ptr<AsrRunner> runner =
            streaming ? make_runner_() : std::unique_ptr<AsrRunner>(std::make_unique<OfflineRunner>(model_.get(), config_));
        if (model_->has_prompt()) runner->set_prompt_index(model_->prompt_index_for_lang("auto"));
        warm_runner_(*runner);
    }
    const int b = std::min(config_.batching.stream_slots, config_.batching.max_batch);
    if (streaming && gpu_switch_on_() && config_.batching.enabled && b >= 2) {
        run_batch_round_(b);
        run_batch_round_(b);
        ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, kLogFile, __LINE__, "warmup",
                                   "[recognizer] warmed streaming batch shape B=%d\n", b);
    }
    if (diarizer_) {
        DiarStream stream(*diarizer_, diar_geometry_());
        const int rate = diarizer_->sortformer.config().sample_rate;
        const std::vector<float> second(size_t(std::max(rate, 1)), 0.0f);
        for (int i = 0; i < 24; ++i) stream.feed_audio(second.data(), second.size());
        stream.finish();
    }
}

// B streams at once, so that the batched graph shapes exist. A thread that cannot be started aborts the
// round: the started threads return at once, are joined, and the failure is rethrown.
void Recognizer::run_batch_round_(int streams) const {
    std::vector<std::unique_ptr<AsrRunner>> runners;
    runners.reserve(size_t(streams));
    for (int i = 0; i < streams; ++i) {
        runners.push_back(make_runner_());
        if (model_->has_prompt()) runners.back()->set_prompt_index(model_->prompt_index_for_lang("auto"));
    }
    std::atomic<int> ready{0};
    std::atomic<bool> start{false};
    std::atomic<bool> abort{false};
    std::vector<std::exception_ptr> errors(static_cast<size_t>(streams));
    std::vector<std::thread> threads;
    threads.reserve(size_t(streams));
    auto body = [&, streams](int i) {
        return [&, streams, i] {
            {
                BatchCohortTargetScope target(streams);
                ready.fetch_add(1);
                while (!start.load()) std::this_thread::yield();
                if (!abort.load()) {
                    try {
                        warm_runner_(*runners[size_t(i)]);
                    } catch (...) {
                        errors[size_t(i)] = std::current_exception();
                    }
                }
            }
            runners[size_t(i)].reset();
        };
    };
    try {
        for (int i = 0; i < streams; ++i) {
            std::function<void()> f = body(i);
            threads.push_back(thread_starter_ ? thread_starter_(std::move(f)) : std::thread(std::move(f)));
        }
    } catch (...) {
        abort.store(true);
        start.store(true);
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        throw;
    }
    while (ready.load() < streams) std::this_thread::yield();
    start.store(true);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace korvel::asr
