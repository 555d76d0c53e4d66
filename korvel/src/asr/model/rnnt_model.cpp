#include "asr/model/rnnt_model.h"

#include "asr/model/batch_buckets.h"

#include <sentencepiece_processor.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "asr/decoding/rnnt_greedy_decoder.h"
#include "asr/decoding/rnnt_lockstep_decoder.h"
#include "asr/decoding/tdt_greedy_decoder.h"
#include "asr/model/model_geometry.h"
#include "asr/model/rnnt_decoder_scheduler.h"
#include "asr/model/rnnt_decoder_stages.h"
#include "asr/model/rnnt_geometry.h"
#include "asr/model/rnnt_offline_path.h"
#include "runtime/ggml/log.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

constexpr size_t kDecoderGraphCache = 64;
constexpr size_t kOfflineGraphCache = 16;

// "name:index" with a plain decimal index after the last colon; anything else is no entry.
bool parse_prompt_entry(const std::string& entry, std::string& name, int& index) {
    const size_t colon = entry.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string digits = entry.substr(colon + 1);
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    name = entry.substr(0, colon);
    index = std::atoi(digits.c_str());
    return true;
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

RnntModel::RnntModel(BackendManager& backend, AsrModel::Common&& common, const BatchingConfig& batching)
    : AsrModel(backend, std::move(common), batching), batching_(batching) {
    cfg_ = read_rnnt_config(loader(), encoder_config());
    // Every class but the blank, the last one, is a piece: a vocabulary of another length would turn the
    // joint's choices into the wrong pieces or into ones past its end.
    check_vocabulary_size(prefix() + ".tokenizer.vocab", vocab().size(), int64_t(cfg_.vocab_size) - 1);
    std::string line = "[asr_model] rnnt vocab=" + std::to_string(cfg_.vocab_size) +
                       " blank=" + std::to_string(cfg_.blank_id) + " pred_hidden=" + std::to_string(cfg_.pred_hidden) +
                       " joint_dim=" + std::to_string(cfg_.joint_dim);
    if (!cfg_.durations.empty()) {
        line += " durations=";
        for (int32_t d : cfg_.durations) line += std::to_string(d) + ",";
    }
    log_internal(GGML_LOG_LEVEL_INFO, __FILE__, __LINE__, "RnntModel", "%s\n", line.c_str());
    read_prompts();

    predictor_ = std::make_unique<RnntPredictorModule>("rnnt_predictor", cfg_);
    joint_ = std::make_unique<RnntJointModule>("rnnt_joint", cfg_);
    slot_count_ = std::max(1, batching.stream_slots);
    tail_ = std::make_unique<RnntEncoderTail>(joint_.get(), prompt_fusion_.get());
    // Past the streams' slots, scratch slots for the padded rows of the decoder's bucketed batches.
    if (batching.enabled && batching.max_batch >= 2)
        scratch_slots_ = int(most_padding(size_t(batching.max_batch), power_of_two_bucket));
    // And the scratch rows of lockstep steps: a padded predictor row each, and the write to the bank a
    // real row reads.
    lockstep_base_ = slot_count_ + scratch_slots_;
    lockstep_scratch_ = int(predictor_rows_bucket(size_t(slot_count_)));
    stages_ = std::make_unique<RnntDecoderStages>(predictor_.get(), joint_.get(), cfg_,
                                                  lockstep_base_ + lockstep_scratch_);
    if (!backend.params.use_gpu) decoder_backend_ = std::make_unique<BackendManager>(backend.params);
    decoder_session_ = std::make_unique<Session>(decoder_backend(), stages_.get(), &loader());
    decoder_session_->graph_cache_capacity = kDecoderGraphCache;
    decoder_session_->setup();
    slot_in_use_.assign(size_t(slot_count_), false);
    slot_needs_reset_.assign(size_t(slot_count_), false);
    batchers_ = std::make_unique<DecoderBatchers>(this, batching);
    if (encoder_config().cache_supported) {
        // Streaming always runs the causal form, whose subsampling output is wider than the symmetric
        // one: a cache-capable file with symmetric weights fails here on the projection's size.
        EncoderConfig causal = encoder_config();
        causal.conv_context = ConvContext::Causal;
        validate_model_geometry(loader(), prefix(), causal, frontend_config());
        CacheAwareEncoder::CohortFollowUp follow_up;
        if (cfg_.durations.empty()) {
            follow_up = [this](const std::vector<CacheAwareEncoder::ChunkTag*>& tags,
                               const std::vector<const float*>& chunks, int frames) {
                decode_cohort(tags, chunks, frames);
            };
        }
        cache_encoder_ = std::make_unique<CacheAwareEncoder>(backend, &loader(), encoder_config(),
                                                             frontend_config().n_mels, tail_.get(), cfg_.joint_dim,
                                                             batching, std::move(follow_up));
    }
}

RnntModel::~RnntModel() {
    offline_batcher_.reset();
    offline_session_.reset();
    offline_root_.reset();
    offline_encoder_.reset();
    offline_fe_.reset();
    cache_encoder_.reset();
    batchers_.reset();
    decoder_session_.reset();
    stages_.reset();
    tail_.reset();
    prompt_fusion_.reset();
    joint_.reset();
    predictor_.reset();
}

void RnntModel::read_prompts() {
    num_prompts_ = read_u32_as_int(loader(), "asr.rnnt.num_prompts", 0);
    if (loader().has_key("asr.rnnt.prompt_dictionary")) {
        for (const std::string& entry : loader().get_str_array("asr.rnnt.prompt_dictionary")) {
            std::string name;
            int index = 0;
            // atoi would read "de-DE:x" as prompt 0; such entries are skipped like ones without a colon.
            if (parse_prompt_entry(entry, name, index)) prompt_dict_[name] = index;
        }
    }
    if (num_prompts_ < 1) {
        num_prompts_ = 0;
        return;
    }
    if (!loader().has_tensor("prompt_kernel.0.weight")) {
        num_prompts_ = 0;
        return;
    }
    log_internal(GGML_LOG_LEVEL_INFO, __FILE__, __LINE__, "RnntModel",
                 "[asr_model] prompt fusion enabled: num_prompts=%d languages=%zu\n", num_prompts_,
                 prompt_dict_.size());
    prompt_fusion_ = std::make_unique<PromptFusionModule>(cfg_.enc_dim, num_prompts_);
}

int RnntModel::prompt_index_for_lang(const std::string& lang) const {
    if (num_prompts_ <= 0) return -1;
    auto it = prompt_dict_.find(lang);
    if (it != prompt_dict_.end()) return it->second;
    it = prompt_dict_.find("auto");
    return it != prompt_dict_.end() ? it->second : -1;
}

std::vector<std::string> RnntModel::prompt_languages() const {
    std::vector<std::string> out;
    out.reserve(prompt_dict_.size());
    for (const auto& [name, index] : prompt_dict_) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<AsrModel::DiagSession> RnntModel::diagnostic_sessions() const {
    std::vector<DiagSession> out;
    if (Session* s = streaming_frontend().gpu_session()) out.push_back({"streaming frontend", s});
    out.push_back({cfg_.durations.empty() ? "RNNT decoder stages" : "TDT decoder stages", decoder_session_.get()});
    if (cache_encoder_ && cache_encoder_->session()) out.push_back({"cache-aware encoder", cache_encoder_->session()});
    if (offline_fe_ && offline_fe_->gpu_session()) out.push_back({"offline frontend", offline_fe_->gpu_session()});
    if (offline_session_) out.push_back({"offline transducer encoder", offline_session_.get()});
    return out;
}

std::vector<int> RnntModel::encode_phrase(const std::string& phrase) const {
    sentencepiece::SentencePieceProcessor* sp = tokenizer();
    if (sp == nullptr) return {};
    std::vector<int> ids;
    if (!sp->Encode(phrase, &ids).ok()) return {};
    return ids;
}

std::unique_ptr<Decoder> RnntModel::make_transducer_decoder(const DecoderConfig& config) {
    if (!cfg_.durations.empty()) return std::make_unique<TdtGreedyDecoder>(this);
    return std::make_unique<RnntGreedyDecoder>(this, config);
}

// ---- slots ----

void RnntModel::check_slot(int slot, const char* what) const {
    if (slot < 0 || slot >= slot_count_) {
        throw std::invalid_argument(std::string(what) + ": slot " + std::to_string(slot) + " outside [0, " +
                                    std::to_string(slot_count_) + ")");
    }
}

int RnntModel::acquire_decoder_slot(bool& needs_reset) {
    std::unique_lock lock(slot_mutex_);
    const auto deadline = std::chrono::steady_clock::now() + slot_wait_;
    auto scan = [&]() -> int {
        for (int s = 0; s < slot_count_; ++s) {
            if (slot_in_use_[size_t(s)]) continue;
            slot_in_use_[size_t(s)] = true;
            needs_reset = slot_needs_reset_[size_t(s)];
            slot_needs_reset_[size_t(s)] = false;
            return s;
        }
        return -1;
    };
    for (;;) {
        const int s = scan();
        if (s >= 0) return s;
        if (slot_cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            const int last = scan();
            if (last >= 0) return last;
            throw std::runtime_error("RnntModel: predictor-state arena is full");
        }
    }
}

void RnntModel::release_decoder_slot(int slot) {
    check_slot(slot, "release_decoder_slot");
    {
        std::lock_guard lock(slot_mutex_);
        slot_needs_reset_[size_t(slot)] = true;
        slot_in_use_[size_t(slot)] = false;
    }
    slot_cv_.notify_one();
}

void RnntModel::zero_decoder_slot(int slot) { zero_decoder_slots({slot}); }

void RnntModel::zero_decoder_slots(std::vector<int> slots) {
    if (slots.empty()) return;
    for (int s : slots) check_slot(s, "zero_decoder_slots");
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    std::vector<std::string> names;
    for (int bank = 0; bank < 2; ++bank) {
        for (int l = 0; l < cfg_.pred_num_layers; ++l) {
            names.push_back(RnntDecoderStages::h_name(bank, l));
            names.push_back(RnntDecoderStages::c_name(bank, l));
        }
    }
    names.push_back(RnntDecoderStages::kPredProjection);
    std::lock_guard lock(decoder_backend().mutex);
    for (size_t i = 0; i < slots.size();) {
        size_t j = i + 1;
        while (j < slots.size() && slots[j] == slots[j - 1] + 1) ++j;
        const size_t first = size_t(slots[i]), count = j - i;
        for (const std::string& name : names) {
            ggml_tensor* t = decoder_session_->weights->get_tensor_by_name(name).tensor;
            ggml_backend_tensor_memset(t, 0, first * t->nb[1], count * t->nb[1]);
        }
        i = j;
    }
}

std::unique_ptr<RnntStreamState> RnntModel::make_rnnt_stream_state() {
    bool needs_reset = false;
    const int slot = acquire_decoder_slot(needs_reset);
    return std::make_unique<RnntDecoderState>(this, slot, needs_reset);
}

// ---- decode-step bracket ----

bool RnntModel::cohort_gating(int target) const {
    return batching_.enabled && batching_.max_batch >= 2 && batching_.max_wait_us > 0 && target != 1;
}

void RnntModel::release_cohort_locked() {
    active_steps_.fetch_add(cohort_arrivals_, std::memory_order_acq_rel);
    cohort_arrivals_ = 0;
    ++cohort_generation_;
    cohort_cv_.notify_all();
    batchers_->notify_decode_step_change();
}

void RnntModel::begin_decode_step() {
    const int t = batch_cohort_target();
    if (!cohort_gating(t)) {
        active_steps_.fetch_add(1, std::memory_order_acq_rel);
        batchers_->notify_decode_step_change();
        return;
    }
    std::unique_lock lock(cohort_mutex_);
    const int max_batch = batching_.max_batch;
    ++cohort_arrivals_;
    if (cohort_arrivals_ == 1) {
        cohort_expected_ = t > 1 ? std::min(t, max_batch) : max_batch;
        cohort_deadline_ = std::chrono::steady_clock::now() + std::chrono::microseconds(batching_.max_wait_us);
    } else if (t > 1) {
        cohort_expected_ = std::min({cohort_expected_, t, max_batch});
    }
    if (cohort_arrivals_ >= cohort_expected_) {
        release_cohort_locked();
        return;
    }
    const uint64_t generation = cohort_generation_;
    const auto deadline = cohort_deadline_;
    while (cohort_generation_ == generation) {
        if (cohort_cv_.wait_until(lock, deadline) == std::cv_status::timeout && cohort_generation_ == generation) {
            release_cohort_locked();
            return;
        }
    }
}

void RnntModel::end_decode_step() {
    active_steps_.fetch_sub(1, std::memory_order_acq_rel);
    batchers_->notify_decode_step_change();
}

// ---- engine calls ----

namespace {

RnntModel::RnntDecoderState& checked_state(RnntStreamState& state, const RnntModel* model, const char* text) {
    auto* s = dynamic_cast<RnntModel::RnntDecoderState*>(&state);
    if (s == nullptr || s->model() != model || s->slot() < 0) throw std::invalid_argument(text);
    return *s;
}

bool device_set(const DeviceTensor& t) { return t.valid(); }

}  // namespace

void RnntModel::predict_rnnt(RnntStreamState& state, int token, int bank) {
    RnntDecoderState& s = checked_state(state, this, "predict_rnnt: stream state belongs to another engine");
    if (bank != 0 && bank != 1) throw std::invalid_argument("predict_rnnt: active bank must be 0 or 1");
    batchers_->predict(s.slot(), token, bank, active_steps_.load(std::memory_order_acquire), s.needs_reset());
    s.clear_needs_reset();
}

void RnntModel::joint_argmax(RnntStreamState& state, const float* enc, int width, int frames, int* ids_out,
                             const float* logit_bias) {
    RnntDecoderState& s = checked_state(state, this, "joint_argmax: stream state belongs to another engine");
    if (frames <= 0 || width != cfg_.joint_dim) throw std::runtime_error("joint_argmax: invalid projected encoder shape");
    DecoderBatchers::JointResult r = batchers_->joint(s.slot(), enc, frames, logit_bias, cfg_.vocab_size,
                                                      active_steps_.load(std::memory_order_acquire));
    std::copy(r.tokens.begin(), r.tokens.end(), ids_out);
}

void RnntModel::joint_argmax_device(RnntStreamState& state, const DeviceTensor& enc, int frame_offset, int width,
                                    int frames, int* ids_out, const float* logit_bias) {
    RnntDecoderState& s = checked_state(state, this, "joint_argmax_device: stream state belongs to another engine");
    if (!device_set(enc) || frames <= 0 || frame_offset < 0 || width != cfg_.joint_dim) {
        throw std::runtime_error("joint_argmax_device: invalid projected encoder input");
    }
    DecoderBatchers::JointResult r =
        batchers_->run_joint_device(s.slot(), enc, frame_offset, frames, logit_bias, cfg_.vocab_size);
    std::copy(r.tokens.begin(), r.tokens.end(), ids_out);
}

void RnntModel::predict_and_joint_rnnt_argmax_device(RnntStreamState& state, int token, int bank,
                                                     const DeviceTensor& enc, int frame_offset, int width, int frames,
                                                     int* ids_out, const float* logit_bias) {
    RnntDecoderState& s =
        checked_state(state, this, "predict_and_joint_rnnt_argmax_device: stream state belongs to another engine");
    if (!device_set(enc) || frames <= 0 || frame_offset < 0 || width != cfg_.joint_dim) {
        throw std::runtime_error("predict_and_joint_rnnt_argmax_device: invalid projected encoder input");
    }
    if (bank != 0 && bank != 1) {
        throw std::invalid_argument("predict_and_joint_rnnt_argmax_device: active bank must be 0 or 1");
    }
    DecoderBatchers::JointResult r = batchers_->run_fused_rnnt_device(s.slot(), token, bank, enc, frame_offset, frames,
                                                                      logit_bias, cfg_.vocab_size, s.needs_reset());
    s.clear_needs_reset();
    std::copy(r.tokens.begin(), r.tokens.end(), ids_out);
}

void RnntModel::joint_tdt_argmax(RnntStreamState& state, const float* enc, int width, int frames, int* tokens_out,
                                 int* duration_indices_out) {
    if (cfg_.durations.empty()) throw std::runtime_error("joint_tdt_argmax called for a non-TDT model");
    RnntDecoderState& s = checked_state(state, this, "joint_tdt_argmax: stream state belongs to another engine");
    if (frames <= 0 || width != cfg_.joint_dim) throw std::runtime_error("joint_tdt_argmax: invalid projected encoder shape");
    DecoderBatchers::JointResult r =
        batchers_->joint(s.slot(), enc, frames, nullptr, cfg_.vocab_size, active_steps_.load(std::memory_order_acquire));
    if (r.durations.size() != r.tokens.size()) throw std::runtime_error("TDT joint did not return duration argmax values");
    std::copy(r.tokens.begin(), r.tokens.end(), tokens_out);
    std::copy(r.durations.begin(), r.durations.end(), duration_indices_out);
}

void RnntModel::predict_and_joint_tdt_argmax(RnntStreamState& state, int token, int bank, const float* enc_row,
                                             int width, int* token_out, int* duration_index_out) {
    if (cfg_.durations.empty()) throw std::runtime_error("fused TDT decoder stage called for a non-TDT model");
    RnntDecoderState& s = checked_state(state, this, "fused TDT stream state belongs to another engine");
    if (width != cfg_.joint_dim) throw std::runtime_error("fused TDT joint received an invalid encoder width");
    if (bank != 0 && bank != 1) throw std::invalid_argument("fused TDT active bank must be 0 or 1");
    DecoderBatchers::JointResult r = batchers_->predict_joint_tdt(
        s.slot(), token, bank, enc_row, active_steps_.load(std::memory_order_acquire), s.needs_reset());
    s.clear_needs_reset();
    *token_out = r.tokens.at(0);
    *duration_index_out = r.durations.at(0);
}

// ---- offline path ----

void RnntModel::ensure_offline_path() {
    std::lock_guard lock(offline_mutex_);
    if (offline_session_) return;
    auto fe = std::make_unique<MelSpectrogramExtractor>(frontend_config(), &backend(), batching_);
    apply_model_mel_basis(*fe);
    EncoderConfig c = encoder_config();
    c.cache_mode = CacheMode::Disabled;
    if (c.cache_supported) {
        // A cache-aware model is never encoded with unlimited context.
        if (c.offline_left_ctx < 0) c.offline_left_ctx = c.train_left_ctx;
        if (c.offline_right_ctx < 0) c.offline_right_ctx = c.train_right_ctx;
    }
    auto encoder = std::make_unique<FastConformerEncoder>("encoder", c);
    auto root = std::make_unique<OfflineEncoderRoot>(encoder.get(), tail_.get());
    auto session = std::make_unique<Session>(backend(), root.get(), &loader());
    session->weight_load_hook = planar_q8_weight_load_hook();
    session->graph_cache_capacity = kOfflineGraphCache;
    session->setup();
    offline_fe_ = std::move(fe);
    offline_encoder_ = std::move(encoder);
    offline_root_ = std::move(root);
    offline_session_ = std::move(session);
    offline_batcher_ = std::make_unique<OfflineEncoderBatcher>(this, batching_);
}

void RnntModel::infer_offline(const float* samples, size_t n, std::vector<float>& enc, int& enc_frames, int prompt) {
    ensure_offline_path();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<float> mel;
    int frames = 0;
    offline_fe_->compute(samples, n, mel, frames, true, true);
    const auto t1 = std::chrono::steady_clock::now();
    if (frames < 1) {
        enc.clear();
        enc_frames = 0;
    } else {
        ensure_offline_path();
        OfflineEncoderBatcher::Result r = offline_batcher_->run(mel.data(), frames, prompt);
        enc = std::move(r.frames);
        enc_frames = r.length;
    }
    const auto t2 = std::chrono::steady_clock::now();
    if (std::getenv("KORVEL_TIMING") != nullptr) {
        std::fprintf(stderr, "[timing] offline-transducer frames=%d enc_frames=%d fe=%.2f encoder+encproj=%.2f ms\n",
                     frames, enc_frames, ms_between(t0, t1), ms_between(t1, t2));
    }
}

void RnntModel::infer_offline_from_mel(const float* mel, int frames, std::vector<float>& enc, int& enc_frames,
                                       int prompt) {
    if (frames < 1) {
        enc.clear();
        enc_frames = 0;
        return;
    }
    ensure_offline_path();
    OfflineEncoderBatcher::Result r = offline_batcher_->run(mel, frames, prompt);
    enc = std::move(r.frames);
    enc_frames = r.length;
}

// ---- cache-aware streaming ----

namespace {

CacheAwareEncoder& require_cache(const std::unique_ptr<CacheAwareEncoder>& e) {
    if (!e) throw std::runtime_error("model encoder does not support cache-aware streaming");
    return *e;
}

}  // namespace

void RnntModel::set_cache_right_ctx(int r) { require_cache(cache_encoder_).set_right_ctx(r); }
CacheAwareEncoder::State RnntModel::make_cache_state() { return require_cache(cache_encoder_).make_state(); }
void RnntModel::reset_cache_state(CacheAwareEncoder::State& state) { require_cache(cache_encoder_).reset_state(state); }
int RnntModel::cache_chunk_frames() { return require_cache(cache_encoder_).chunk_frames(); }

void RnntModel::decode_cohort(const std::vector<CacheAwareEncoder::ChunkTag*>& tags,
                              const std::vector<const float*>& chunks, int frames) {
    std::vector<RnntLockstepChunk> work;
    std::vector<LockstepTag*> owners;
    for (size_t i = 0; i < tags.size(); ++i) {
        auto* tag = dynamic_cast<LockstepTag*>(tags[i]);
        if (tag == nullptr || tag->decoder == nullptr) continue;
        RnntLockstepChunk c;
        c.decoder = tag->decoder;
        c.enc = chunks[i];
        c.frames = frames;
        c.first_frame = tag->first_frame;
        work.push_back(std::move(c));
        owners.push_back(tag);
    }
    if (work.empty()) return;
    decode_lockstep(*this, work);
    for (size_t i = 0; i < work.size(); ++i) {
        owners[i]->tokens = std::move(work[i].tokens);
        owners[i]->decoded = true;
    }
}

void RnntModel::encode_cache_aware(CacheAwareEncoder::State& st, const float* features, int frames, const float* mask,
                                   int mask_len, std::vector<float>& out, int& out_frames, int prompt_index,
                                   DeviceTensor* device_out, LockstepTag* tag) {
    CacheAwareEncoder& e = require_cache(cache_encoder_);
    if (prompt_index >= 0 && prompt_fusion_ && prompt_index < num_prompts_) {
        const int c = e.chunk_frames();
        std::vector<float> prompt(size_t(c) * size_t(num_prompts_), 0.0f);
        for (int f = 0; f < c; ++f) prompt[size_t(f) * size_t(num_prompts_) + size_t(prompt_index)] = 1.0f;
        e.encode(st, features, frames, mask, mask_len, out, out_frames, prompt.data(), num_prompts_, device_out, tag);
        return;
    }
    e.encode(st, features, frames, mask, mask_len, out, out_frames, nullptr, 0, device_out, tag);
}

// ---- metrics ----

namespace {

BatchMetrics combine(const RnntModel::DecoderBatchers::Counters& a, const RnntModel::DecoderBatchers::Counters& b) {
    using D = RnntModel::DecoderBatchers;
    auto sum = [&](int i) { return a.v[size_t(i)].load() + b.v[size_t(i)].load(); };
    BatchMetrics m;
    m.batches = sum(D::kBatches);
    m.items = sum(D::kItems);
    m.single_item_batches = sum(D::kSingle);
    m.max_batch_size = std::max(a.v[D::kLargest].load(), b.v[D::kLargest].load());
    m.target_batches = sum(D::kFull);  // fifth field: the full batches
    m.deadline_batches = sum(D::kDeadline);
    m.target_sum = sum(D::kTargetSum);
    m.queue_wait_ns = sum(D::kWaitSum);
    m.scheduler_full_batches = sum(D::kFull);
    m.scheduler_target_batches = sum(D::kTarget);
    m.scheduler_queued_sum = sum(D::kQueuedSum);
    m.scheduler_available_sum = sum(D::kAvailableSum);
    m.scheduler_run_ns = sum(D::kRunSum);
    return m;
}

}  // namespace

BatchMetrics RnntModel::encoder_batch_metrics() const {
    return cache_encoder_ ? cache_encoder_->batch_metrics() : BatchMetrics{};
}

BatchMetrics RnntModel::predictor_batch_metrics() const {
    return combine(batchers_->predictor_counters(), batchers_->fused_counters());
}

BatchMetrics RnntModel::joint_batch_metrics() const {
    return combine(batchers_->joint_counters(), batchers_->fused_counters());
}

BatchMetrics RnntModel::offline_encoder_batch_metrics() const {
    return offline_batcher_ ? offline_batcher_->metrics() : BatchMetrics{};
}

BatchMetrics RnntModel::offline_frontend_batch_metrics() const {
    return offline_fe_ ? offline_fe_->batch_metrics() : BatchMetrics{};
}

bool RnntModel::offline_frontend_uses_gpu() const { return offline_fe_ && offline_fe_->gpu_session() != nullptr; }

}  // namespace korvel::asr
