#include "asr/encoder/cache_aware_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <string>

#include "asr/model/batch_buckets.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

constexpr const char* kTrigger = "encoder.precompute.trigger";
constexpr const char* kTailInput = "encoder.tail.input";

// ggml's BLAS backend takes a product of at least this many rows; fewer run in the CPU backend's plain
// dot products, about twenty times slower on the encoder's matrices.
constexpr size_t kSgemmRows = 32;

// Items a batch of n chunks of c frames runs as: a bucket, and enough items for sgemm. A lone 1.12 s chunk
// of FastConformer-L (14 frames) runs as three: 0.1 s at 4 threads instead of 0.4-0.5 s alone.
size_t padded_items(size_t n, size_t c) {
    return encoder_batch_bucket(std::max(n, (kSgemmRows + c - 1) / c));
}

// The padded rows the largest batch can hold.
int scratch_slots_for(const BatchingConfig& batching, int chunk_frames) {
    if (!batching.enabled || batching.max_batch < 2) return 0;
    const size_t c = size_t(std::max(1, chunk_frames));
    return int(most_padding(size_t(batching.max_batch), [c](size_t n) { return padded_items(n, c); }));
}

}  // namespace

CacheAwareEncoder::State& CacheAwareEncoder::State::operator=(State&& o) noexcept {
    if (this != &o) {
        release();
        owner_ = o.owner_;
        slot_ = o.slot_;
        needs_reset_ = o.needs_reset_;
        o.clear();
    }
    return *this;
}

void CacheAwareEncoder::State::release() {
    if (owner_ != nullptr && slot_ >= 0) owner_->release_slot(slot_);
    clear();
}

void CacheAwareEncoder::EncoderRoot::define_tensors(Session* session) {
    encoder_->define_tensors(session);
    if (tail_) tail_->define_tensors(session);
}

void CacheAwareEncoder::EncoderRoot::set_data(Session* session) {
    encoder_->set_data(session);
    if (tail_) tail_->set_data(session);
}

TensorBag CacheAwareEncoder::EncoderRoot::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    if (std::strcmp(ggml_get_name(inputs.get_tensor(0).tensor), kTrigger) == 0) {
        return encoder_->build_precompute_graph(session, graph);
    }
    TensorBag encoded = encoder_->build_graph(session, inputs, graph);
    if (!tail_) return encoded;
    TensorBag tail_in;
    tail_in.add_tensor(encoded.get_tensor(0));
    if (inputs.tensor_count() > 3) tail_in.add_tensor(inputs.get_tensor(3));
    TensorBag out;
    out.add_tensor(tail_->build_graph(session, tail_in, graph).get_tensor(0));
    for (size_t i = 1; i < encoded.tensor_count(); ++i) out.add_tensor(encoded.get_tensor(i));
    return out;
}

CacheAwareEncoder::EncoderBatcher::EncoderBatcher(CacheAwareEncoder* owner, const BatchingConfig& config)
    : owner_(owner), batcher_(config, [this](const Key& key, std::vector<Request> requests) {
          return execute(key, std::move(requests));
      }) {}

CacheAwareEncoder::EncoderBatcher::Result CacheAwareEncoder::EncoderBatcher::run(int slot, const float* features,
                                                                                  int frames, const float* mask,
                                                                                  int mask_len, const float* tail,
                                                                                  int tail_width, bool reset,
                                                                                  bool device_output, ChunkTag* tag) {
    Request r;
    r.slot = slot;
    r.tag = tag;
    r.reset = reset;
    r.device_output = device_output;
    r.features.assign(features, features + size_t(frames) * size_t(owner_->feature_width_));
    if (mask_len > 0) r.mask.assign(mask, mask + mask_len);
    const int c = owner_->cfg_.chunk_frames;
    if (tail != nullptr) r.tail.assign(tail, tail + size_t(c) * size_t(tail_width));
    const Key key{frames, mask_len, tail != nullptr ? tail_width : 0, device_output};
    // Those already in flight form the cohort of a lone chunk that arrives while they run.
    struct Count {
        std::atomic<int>& n;
        int before;
        explicit Count(std::atomic<int>& c) : n(c), before(c.fetch_add(1)) {}
        ~Count() { n.fetch_sub(1); }
    } count(in_flight_);
    int target = batch_cohort_target();
    if (target == 1 && count.before > 0) target = count.before + 1;
    return batcher_.run(key, std::move(r), target);
}

std::vector<CacheAwareEncoder::EncoderBatcher::Result> CacheAwareEncoder::EncoderBatcher::execute(
    const Key& key, std::vector<Request> requests) {
    const size_t n = requests.size(), w = size_t(owner_->feature_width_), c = size_t(owner_->cfg_.chunk_frames);
    const size_t o = size_t(owner_->output_width_), f = size_t(key.frames), m = size_t(key.mask_len);
    const size_t tw = size_t(key.tail_width);
    // The graph runs a bucketed batch: the rows past the cohort repeat its last chunk on scratch slots
    // of their own past the streams' (one row per slot: set_rows must not write one row twice).
    const size_t b = owner_->scratch_slots_ > 0 ? padded_items(n, c) : n;
    if (b - n > size_t(owner_->scratch_slots_)) throw std::logic_error("CacheAwareEncoder: too few scratch slots");
    std::vector<float> features(b * f * w, 0.0f), mask(b * m, 0.0f), tail(b * c * tw, 0.0f);
    std::vector<int32_t> slots(2 * b);
    std::vector<int> resets;
    for (size_t i = 0; i < n; ++i) {
        const Request& r = requests[i];
        if (r.features.size() != f * w || r.mask.size() != m || r.tail.size() != c * tw) {
            throw std::runtime_error("CacheAwareEncoder: chunk request does not match its batch shape");
        }
        if (r.reset) resets.push_back(r.slot);
    }
    for (size_t i = 0; i < b; ++i) {
        const Request& r = requests[std::min(i, n - 1)];
        std::copy(r.features.begin(), r.features.end(), features.begin() + long(i * f * w));
        std::copy(r.mask.begin(), r.mask.end(), mask.begin() + long(i * m));
        std::copy(r.tail.begin(), r.tail.end(), tail.begin() + long(i * c * tw));
        slots[i] = slots[b + i] = i < n ? r.slot : owner_->slot_count_ + int32_t(i - n);
    }
#ifndef NDEBUG
    // One slot twice in a cohort would have set_rows write one cache row with two different values.
    std::vector<int32_t> seen(slots.begin(), slots.begin() + long(n));
    std::sort(seen.begin(), seen.end());
    assert(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
#endif
    if (!resets.empty()) owner_->zero_slots(resets);

    const bool on_device = n == 1 && key.device_output;
    std::vector<float> out(on_device ? 0 : b * c * o, 0.0f);
    std::vector<Session::Input> inputs{
        host_input("input.features", GGML_TYPE_F32, features.data(), {int64_t(w), int64_t(f), 1, int64_t(b)}),
        host_input(owner_->encoder_->attn_mask_name(), GGML_TYPE_F32, mask.data(), {int64_t(m), int64_t(b)}),
        host_input("encoder.slot_ids", GGML_TYPE_I32, slots.data(), {int64_t(b), 2})};
    if (tw > 0) {
        inputs.push_back(host_input(kTailInput, GGML_TYPE_F32, tail.data(), {int64_t(tw), int64_t(c), int64_t(b)}));
    }
    DeviceTensor device;
    std::vector<Session::Output> outputs(1);
    outputs[0].index = 0;
    if (on_device) {
        outputs[0].device = &device;
    } else {
        outputs[0].data = out.data();
        outputs[0].capacity = out.size() * sizeof(float);
    }
    owner_->session_->run(inputs, outputs);
    if (!on_device && (outputs[0].ne[0] != int64_t(o) || outputs[0].ne[1] != int64_t(c))) {
        throw std::runtime_error("CacheAwareEncoder: graph output does not match the chunk geometry");
    }
    if (owner_->follow_up_ && !on_device) {
        std::vector<ChunkTag*> tags(n);
        std::vector<const float*> chunks(n);
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            tags[i] = requests[i].tag;
            chunks[i] = out.data() + i * c * o;
            any = any || tags[i] != nullptr;
        }
        if (any) owner_->follow_up_(tags, chunks, int(c));
    }
    std::vector<Result> results(n);
    for (size_t i = 0; i < n; ++i) {
        results[i].frames = int(c);
        if (on_device) {
            results[i].device = device;
        } else {
            results[i].features.assign(out.begin() + long(i * c * o), out.begin() + long((i + 1) * c * o));
        }
    }
    return results;
}

CacheAwareEncoder::CacheAwareEncoder(BackendManager& backend, GGUFLoader* loader, const EncoderConfig& config,
                                     int feature_width, Module* tail, int output_width, const BatchingConfig& batching,
                                     CohortFollowUp follow_up)
    : backend_(backend),
      loader_(loader),
      feature_width_(feature_width),
      tail_(tail),
      output_width_(output_width >= 1 ? output_width : config.d_model),
      batching_(batching),
      follow_up_(std::move(follow_up)),
      slot_count_(std::max(1, batching.stream_slots)),
      cfg_(config) {
    batcher_ = std::make_unique<EncoderBatcher>(this, batching_);
}

CacheAwareEncoder::~CacheAwareEncoder() {
    batcher_.reset();
    session_.reset();
    root_.reset();
    encoder_.reset();
}

void CacheAwareEncoder::set_right_ctx(int r) {
    if (r < 0) throw std::invalid_argument("set_right_ctx: right context must not be negative");
    std::lock_guard lock(session_mutex_);
    if (!session_) {
        right_ctx_ = r;
        return;
    }
    if (right_ctx_ >= 0 && r != right_ctx_) throw std::runtime_error("set_right_ctx with different R after Session built");
}

void CacheAwareEncoder::ensure_session() {
    std::lock_guard lock(session_mutex_);
    if (session_) return;
    const int r = right_ctx_ >= 0 ? right_ctx_ : cfg_.train_right_ctx;
    EncoderConfig c = cfg_;
    c.conv_context = ConvContext::Causal;
    c.cache_mode = CacheMode::Enabled;
    c.train_right_ctx = r;
    c.chunk_frames = r + 1;
    const int scratch = scratch_slots_for(batching_, c.chunk_frames);
    c.cache_slots = slot_count_ + scratch;
    // The same limit the precompute graph enforces, checked before anything is built so that a refused
    // geometry leaves no half-made session behind.
    const int64_t v = int64_t(c.train_left_ctx) + c.chunk_frames;
    if (v > c.pos_emb_max_len) {
        throw std::runtime_error("encoder.pos_enc: streaming context of " + std::to_string(v) +
                                 " frames exceeds the positional-encoding limit of " +
                                 std::to_string(c.pos_emb_max_len));
    }
    auto encoder = std::make_unique<FastConformerEncoder>("encoder", c);
    auto root = std::make_unique<EncoderRoot>(encoder.get(), tail_);
    auto session = std::make_unique<Session>(backend_, root.get(), loader_);
    session->weight_load_hook = planar_q8_weight_load_hook();
    session->graph_cache_capacity = batching_.max_batch >= 32 ? 32 : 16;
    session->setup();
    {
        std::lock_guard slots(slot_mutex_);
        in_use_.assign(size_t(slot_count_), false);
        needs_zero_.assign(size_t(slot_count_), true);
    }
    float zero = 0.0f;
    std::vector<Session::Input> trigger{host_input(kTrigger, GGML_TYPE_F32, &zero, {1})};
    std::vector<Session::Output> none;
    session->run(trigger, none);
    cfg_ = c;
    right_ctx_ = r;
    scratch_slots_ = scratch;
    encoder_ = std::move(encoder);
    root_ = std::move(root);
    session_ = std::move(session);
}

int CacheAwareEncoder::chunk_frames() {
    ensure_session();
    return cfg_.chunk_frames;
}

CacheAwareEncoder::State CacheAwareEncoder::make_state() {
    ensure_session();
    std::lock_guard lock(slot_mutex_);
    for (int s = 0; s < slot_count_; ++s) {
        if (in_use_[size_t(s)]) continue;
        in_use_[size_t(s)] = true;
        const bool needs = needs_zero_[size_t(s)];
        needs_zero_[size_t(s)] = false;
        return State(this, s, needs);
    }
    throw std::runtime_error("CacheAwareEncoder: state arena is full");
}

void CacheAwareEncoder::release_slot(int slot) {
    std::lock_guard lock(slot_mutex_);
    if (slot < 0 || size_t(slot) >= in_use_.size()) return;
    needs_zero_[size_t(slot)] = true;
    in_use_[size_t(slot)] = false;
}

void CacheAwareEncoder::check_slot(int slot) const {
    if (slot < 0 || slot >= slot_count_) {
        throw std::invalid_argument("CacheAwareEncoder: slot " + std::to_string(slot) + " outside [0, " +
                                    std::to_string(slot_count_) + ")");
    }
}

void CacheAwareEncoder::reset_state(State& state) {
    if (state.owner() != this || state.slot() < 0) throw std::invalid_argument("invalid cache state");
    zero_slots({state.slot()});
    state.set_needs_reset(false);
}

void CacheAwareEncoder::zero_slot(int slot) { zero_slots({slot}); }

void CacheAwareEncoder::zero_slots(std::vector<int> slots) {
    if (slots.empty()) return;
    for (int s : slots) check_slot(s);
    ensure_session();
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    std::lock_guard lock(backend_.mutex);
    for (size_t i = 0; i < slots.size();) {
        size_t j = i + 1;
        while (j < slots.size() && slots[j] == slots[j - 1] + 1) ++j;
        const size_t first = size_t(slots[i]), count = j - i;
        for (int layer = 0; layer < cfg_.n_layers; ++layer) {
            ggml_tensor* kv = session_->weights->get_tensor_by_name(encoder_->kv_cache_name(layer)).tensor;
            for (size_t plane = 0; plane < 2; ++plane) {
                ggml_backend_tensor_memset(kv, 0, plane * kv->nb[2] + first * kv->nb[1], count * kv->nb[1]);
            }
            ggml_tensor* conv = session_->weights->get_tensor_by_name(encoder_->conv_cache_name(layer)).tensor;
            ggml_backend_tensor_memset(conv, 0, first * conv->nb[1], count * conv->nb[1]);
        }
        i = j;
    }
}

void CacheAwareEncoder::encode(State& st, const float* features, int frames, const float* mask, int mask_len,
                               std::vector<float>& out, int& out_frames, const float* tail, int tail_width,
                               DeviceTensor* device_out, ChunkTag* tag) {
    ensure_session();
    if (st.owner() != this || st.slot() < 0) throw std::invalid_argument("invalid cache state");
    if (tail != nullptr && tail_width <= 0) throw std::runtime_error("CacheAwareEncoder: invalid tail input width");
    EncoderBatcher::Result r = batcher_->run(st.slot(), features, frames, mask, mask_len, tail, tail_width,
                                             st.needs_reset(), device_out != nullptr, tag);
    st.set_needs_reset(false);
    out = std::move(r.features);
    out_frames = r.frames;
    if (device_out != nullptr) *device_out = r.device;
}

}  // namespace korvel::asr
