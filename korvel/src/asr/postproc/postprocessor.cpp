#include "korvel/asr/postprocessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "asr/pnc/pnc_model.h"
#include "asr/pnc/pnc_runner.h"
#include "asr/postproc/final_passes.h"
#include "asr/postproc/profanity.h"
#include "asr/postproc/word_timings.h"

namespace korvel::asr::postproc {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) / 1e6;
}

bool timing_requested() {
    return std::getenv("KORVEL_TIMING") != nullptr;
}

}  // namespace

Postprocessor::ItnRegistry::ItnRegistry(const std::string& itn_model_dir) {
    if (!itn_model_dir.empty()) default_ = std::make_unique<Itn>(itn_model_dir);
}

Postprocessor::ItnRegistry::~ItnRegistry() = default;

Itn* Postprocessor::ItnRegistry::select(const std::string&) const {
    return default_.get();
}

Postprocessor::Postprocessor(const PostprocConfig& cfg, ggml_runtime::BackendManager* backend,
                             bool model_has_punctuation, const BatchingConfig& batching) {
    profanity_ = std::make_unique<Profanity>(cfg.profanity_words_path);
    itn_ = std::make_unique<ItnRegistry>(cfg.itn_model_dir);
    if (!cfg.pnc_model_path.empty()) {
        if (model_has_punctuation) {
            std::fprintf(stderr,
                         "[pnc] WARNING: model emits its own punctuation/capitalization; ignoring --pnc-model "
                         "(the PnC BERT targets plain-text CTC models; stacking it here would double/garble "
                         "punctuation).\n");
        } else if (backend) {
            pnc_model_ = std::make_unique<pnc::PncModel>(*backend, cfg.pnc_model_path, batching);
            pnc_runner_ = std::make_unique<pnc::PncRunner>(pnc_model_.get());
        } else {
            std::fprintf(stderr, "[pnc] WARNING: --pnc-model set but no backend; PnC disabled.\n");
        }
    }
    executor_ = std::make_unique<Executor>(cfg.executor_threads, cfg.executor_queue_capacity);
}

Postprocessor::~Postprocessor() {
    executor_.reset();
    pnc_runner_.reset();
    pnc_model_.reset();
    itn_.reset();
    profanity_.reset();
}

std::string Postprocessor::apply(const std::string& text, const AsrRequestOptions& opts,
                                 std::vector<WordTiming>* words, const std::string& language) const {
    static const bool timing = timing_requested();
    const auto t0 = Clock::now();
    double queue_ms = 0.0;
    std::string result =
        executor_->run([&] { return apply_cpu(text, opts, words, language); }, &queue_ms);
    const auto t1 = Clock::now();
    if (pnc_runner_ && opts.automatic_punctuation) result = pnc_runner_->postprocess(result);
    const auto t2 = Clock::now();
    result = opts.automatic_punctuation ? spacing_pass(result) : plain_pass(result);
    if (timing) {
        std::fprintf(stderr, "[timing] postproc-dispatch queue=%.2f pnc=%.2f total=%.2f ms\n", queue_ms,
                     ms_between(t1, t2), ms_between(t0, Clock::now()));
    }
    return result;
}

std::string Postprocessor::apply_cpu(const std::string& text, const AsrRequestOptions& opts,
                                     std::vector<WordTiming>* words, const std::string& language) const {
    static const bool timing = timing_requested();
    std::string out = text;
    const auto ta = Clock::now();
    if (opts.profanity_filter && !profanity_->empty()) {
        out = profanity_->mask(out);
        if (words)
            for (WordTiming& w : *words) w.word = profanity_->mask(w.word);
    }
    const auto tb = Clock::now();
    Itn* itn = itn_->select(language);
    if (itn && itn->available && !opts.disable_itn) {
        const bool align = words && !words->empty();
        std::string alignment;
        std::string normalized = itn->normalize(out, align ? &alignment : nullptr);
        if (align && normalized != out) update_word_timings(*words, alignment);
        out = std::move(normalized);
    }
    const auto tc = Clock::now();
    if (timing) {
        std::fprintf(stderr, "[timing] postproc-cpu chars=%zu profanity=%.2f itn=%.2f ms\n", out.size(),
                     ms_between(ta, tb), ms_between(tb, tc));
    }
    return out;
}

BatchMetrics Postprocessor::pnc_batch_metrics() const {
    return pnc_model_ ? pnc_model_->batch_metrics() : BatchMetrics{};
}

}  // namespace korvel::asr::postproc
