#include "asr/vad/silero_vad.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/ggml/layers.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

constexpr const char* kFrameInput = "input.frame";
constexpr const char* kSlotInput = "vad.slot_ids";
constexpr const char* kHArena = "lstm.h_arena";
constexpr const char* kCArena = "lstm.c_arena";

// (channels, time, batch) -> (time, channels, batch), the layout im2col reads.
ggml_tensor* time_inner(ggml_context* ctx, ggml_tensor* x) {
    return ggml_cont(ctx, ggml_permute(ctx, x, 1, 0, 2, 3));
}

// Rows first .. first + n - 1 of every column of a 2-D tensor, without a copy.
ggml_tensor* row_view(ggml_context* ctx, ggml_tensor* x, int64_t first, int64_t n) {
    return ggml_view_2d(ctx, x, n, x->ne[1], x->nb[1], size_t(first) * ggml_element_size(x));
}

}  // namespace

// ---- module ---------------------------------------------------------------------------------------

SileroVadModule::SileroVadModule(const SileroVadConfig& config, int slots) : config_(config), slots_(slots) {}

std::string SileroVadModule::enc_w(int i) {
    return "encoder." + std::to_string(i) + ".conv.weight";
}
std::string SileroVadModule::enc_b(int i) {
    return "encoder." + std::to_string(i) + ".conv.bias";
}

void SileroVadModule::define_tensors(Session* session) {
    TensorContainer& w = *session->weights;
    const SileroVadConfig& c = config_;
    const int64_t h = c.lstm_hidden_size;
    // The convolution kernels are widened to F32 once, here, rather than on every window's graph: they
    // are read as F32 anyway (see conv1d_channels_inner), and their copies were a tenth of a window's time.
    w.create_tensor_3d("stft.basis", GGML_TYPE_F32, c.stft_filter_length, 1, c.stft_n_basis);
    for (int i = 0; i < c.n_encoder_layers; ++i) {
        w.create_tensor_3d(enc_w(i), GGML_TYPE_F32, c.encoder_kernel_size, c.encoder_in_channels[size_t(i)],
                           c.encoder_out_channels[size_t(i)]);
        w.create_tensor_1d(enc_b(i), GGML_TYPE_F32, c.encoder_out_channels[size_t(i)]);
    }
    w.create_tensor_2d("lstm.ih.weight", GGML_TYPE_F32, h, 4 * h);
    w.create_tensor_1d("lstm.ih.bias", GGML_TYPE_F32, 4 * h);
    w.create_tensor_2d("lstm.hh.weight", GGML_TYPE_F32, h, 4 * h);
    w.create_tensor_1d("lstm.hh.bias", GGML_TYPE_F32, 4 * h);
    w.create_tensor_2d("final_conv.weight", GGML_TYPE_F32, h, 1);
    w.create_tensor_1d("final_conv.bias", GGML_TYPE_F32, 1);
    w.create_tensor_2d(kHArena, GGML_TYPE_F32, h, slots_);
    w.create_tensor_2d(kCArena, GGML_TYPE_F32, h, slots_);
}

void SileroVadModule::set_data(Session* session) {
    session->load_weight("stft.basis");
    for (int i = 0; i < config_.n_encoder_layers; ++i) {
        session->load_weight(enc_w(i));
        session->load_weight(enc_b(i));
    }
    for (const char* name : {"lstm.ih.weight", "lstm.ih.bias", "lstm.hh.weight", "lstm.hh.bias",
                             "final_conv.weight", "final_conv.bias"}) {
        session->load_weight(name);
    }
    for (const char* arena : {kHArena, kCArena}) {
        ggml_tensor* t = session->weights->get_tensor_by_name(arena).tensor;
        ggml_backend_tensor_memset(t, 0, 0, ggml_nbytes(t));
    }
}

TensorBag SileroVadModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor frame = inputs.get_tensor(0);
    ggml_tensor* slot_ids = inputs.get_tensor(1).tensor;
    const int64_t n = frame.tensor->ne[2];
    const int64_t b = slot_ids->ne[0];
    GGML_ASSERT(b > 0 && frame.tensor->ne[2] % b == 0);
    const int64_t t_steps = n / b;
    const SileroVadConfig& c = config_;
    const int64_t h = c.lstm_hidden_size;
    const int64_t f = c.stft_n_basis / 2;
    ggml_context* ctx = graph->get_ctx_of_buffer_type(frame.buft).ctx;
    auto weight = [session](const std::string& name) { return session->weights->get_tensor_by_name(name).tensor; };

    // Reflect-padded windows through the STFT basis, then the magnitude of each frequency. Small graphs
    // are dominated by per-node costs, so rows are read through views wherever an op accepts them.
    ggml_tensor* padded = ggml_pad_reflect_1d(ctx, frame.tensor, c.context_size, c.context_size);
    // Real and imaginary rows of every frequency: (2F, T', N).
    ggml_tensor* spec =
        conv1d_channels_inner(ctx, weight("stft.basis"), padded, c.stft_filter_length / 2, 0, 1);
    const int64_t steps = spec->ne[1];
    ggml_tensor* power = ggml_sqr(ctx, ggml_reshape_2d(ctx, spec, spec->ne[0], steps * n));
    ggml_tensor* x = ggml_sqrt(ctx, ggml_add(ctx, row_view(ctx, power, 0, f), row_view(ctx, power, f, f)));
    x = ggml_reshape_3d(ctx, x, f, steps, n);

    for (int i = 0; i < c.n_encoder_layers; ++i) {
        x = conv1d_channels_inner(ctx, weight(SileroVadModule::enc_w(i)), time_inner(ctx, x),
                                  c.encoder_strides[size_t(i)], 1, 1);
        x = ggml_relu(ctx, ggml_add(ctx, x, weight(SileroVadModule::enc_b(i))));
    }
    // Time step 0 of the last layer: one H-vector per window.
    ggml_tensor* feat = ggml_view_2d(ctx, x, h, n, x->nb[2], 0);  // (H, N)

    // The input half of every gate (with both biases) for all windows at once; the recurrent half per step.
    ggml_tensor* ih = ggml_add(ctx, ggml_mul_mat(ctx, weight("lstm.ih.weight"), ggml_cont(ctx, feat)),
                               ggml_add(ctx, weight("lstm.ih.bias"), weight("lstm.hh.bias")));
    ggml_tensor* h_arena = weight(kHArena);
    ggml_tensor* c_arena = weight(kCArena);
    ggml_tensor* hs = ggml_get_rows(ctx, h_arena, slot_ids);  // (H, B)
    ggml_tensor* cs = ggml_get_rows(ctx, c_arena, slot_ids);
    ggml_tensor* history = nullptr;  // (H, B, t): h after each step
    for (int64_t t = 0; t < t_steps; ++t) {
        // Window t of stream s is window s*T + t.
        ggml_tensor* ih_t = ggml_view_2d(ctx, ih, 4 * h, b, ih->nb[1] * size_t(t_steps), ih->nb[1] * size_t(t));
        ggml_tensor* g = ggml_add(ctx, ggml_mul_mat(ctx, weight("lstm.hh.weight"), hs), ih_t);  // (4H, B)
        ggml_tensor* sig = ggml_sigmoid(ctx, g);
        ggml_tensor* th = ggml_tanh(ctx, g);
        // Gates i, f, candidate, o in blocks 0..3.
        cs = ggml_add(ctx, ggml_mul(ctx, row_view(ctx, sig, h, h), cs),
                      ggml_mul(ctx, row_view(ctx, sig, 0, h), row_view(ctx, th, 2 * h, h)));
        hs = ggml_mul(ctx, row_view(ctx, sig, 3 * h, h), ggml_tanh(ctx, cs));
        ggml_tensor* step = ggml_reshape_3d(ctx, hs, h, b, 1);
        history = history == nullptr ? step : ggml_concat(ctx, history, step, 2);
    }
    // The classifier on every step at once: (1, B, T) -> (T, B).
    ggml_tensor* flat = ggml_reshape_2d(ctx, history, h, b * t_steps);
    ggml_tensor* logit = ggml_add(ctx, ggml_mul_mat(ctx, weight("final_conv.weight"), ggml_relu(ctx, flat)),
                                  weight("final_conv.bias"));  // (1, B*T), step-major
    ggml_tensor* probs = ggml_sigmoid(ctx, logit);
    if (t_steps > 1) probs = ggml_cont(ctx, ggml_transpose(ctx, ggml_reshape_2d(ctx, probs, b, t_steps)));
    probs = ggml_reshape_2d(ctx, probs, t_steps, b);
    ggml_set_name(probs, "probabilities");
    ggml_set_output(probs);

    TensorBag out;
    out.add_tensor({probs, frame.buft});
    out.add_tensor({ggml_set_rows(ctx, h_arena, hs, slot_ids), frame.buft});
    out.add_tensor({ggml_set_rows(ctx, c_arena, cs, slot_ids), frame.buft});
    return out;
}

// ---- slots ----------------------------------------------------------------------------------------

SileroVadModel::State::~State() {
    release();
}

SileroVadModel::State::State(State&& other) noexcept
    : model(other.model), slot(other.slot), needs_reset(other.needs_reset) {
    other.model = nullptr;
    other.slot = -1;
    other.needs_reset = false;
}

SileroVadModel::State& SileroVadModel::State::operator=(State&& other) noexcept {
    if (this != &other) {
        release();
        model = other.model;
        slot = other.slot;
        needs_reset = other.needs_reset;
        other.model = nullptr;
        other.slot = -1;
        other.needs_reset = false;
    }
    return *this;
}

void SileroVadModel::State::release() {
    if (model != nullptr && slot >= 0) model->release_slot(slot);
    model = nullptr;
    slot = -1;
    needs_reset = false;
}

// ---- model ----------------------------------------------------------------------------------------

SileroVadModel::SileroVadModel(BackendManager& manager, const std::string& path, const BatchingConfig& config)
    : manager_(manager) {
    slots_ = config.stream_slots > 1 ? config.stream_slots : 1;
    loader_ = std::make_unique<GGUFLoader>(path);
    const std::string arch = loader_->get_str("general.architecture", "");
    if (arch != "vad") {
        throw std::runtime_error("SileroVad: '" + path + "' has general.architecture='" + arch +
                                 "', expected 'vad'. Convert via convert_model.py.");
    }
    config_ = read_silero_vad_config(*loader_);
    module_ = std::make_unique<SileroVadModule>(config_, slots_);
    session_ = std::make_unique<Session>(manager, module_.get(), loader_.get());
    session_->graph_cache_capacity = size_t(std::clamp(config.max_batch, 8, 32));
    session_->setup();
    in_use_.assign(size_t(slots_), false);
    dirty_.assign(size_t(slots_), false);
    batcher_ = std::make_unique<VadBatcher>(this, config);
}

SileroVadModel::~SileroVadModel() {
    batcher_.reset();
    session_.reset();
    module_.reset();
    loader_.reset();
}

void SileroVadModel::check_slot(const char* operation, int slot) const {
    // A row write outside the arena would corrupt backend memory.
    if (slot < 0 || slot >= slots_) {
        throw std::invalid_argument(std::string("SileroVadModel::") + operation + ": slot " + std::to_string(slot) +
                                    " outside [0, " + std::to_string(slots_) + ")");
    }
}

SileroVadModel::State SileroVadModel::make_state() {
    std::lock_guard lock(mutex_);
    for (int s = 0; s < slots_; ++s) {
        if (in_use_[size_t(s)]) continue;
        in_use_[size_t(s)] = true;
        const bool dirty = dirty_[size_t(s)];
        dirty_[size_t(s)] = false;
        return State(this, s, dirty);
    }
    throw std::runtime_error("SileroVadModel: recurrent-state arena is full");
}

void SileroVadModel::release_slot(int slot) {
    check_slot("release_slot", slot);
    std::lock_guard lock(mutex_);
    dirty_[size_t(slot)] = true;
    in_use_[size_t(slot)] = false;
}

void SileroVadModel::zero_slot(int slot) {
    check_slot("zero_slot", slot);
    zero_slots({slot});
}

void SileroVadModel::zero_slots(std::vector<int> slots) {
    if (slots.empty()) return;
    for (int s : slots) check_slot("zero_slots", s);
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    std::lock_guard lock(manager_.mutex);
    ggml_tensor* arenas[] = {session_->weights->get_tensor_by_name(kHArena).tensor,
                             session_->weights->get_tensor_by_name(kCArena).tensor};
    const size_t row = size_t(config_.lstm_hidden_size) * sizeof(float);
    for (size_t i = 0; i < slots.size();) {
        size_t j = i + 1;
        while (j < slots.size() && slots[j] == slots[j - 1] + 1) ++j;
        for (ggml_tensor* arena : arenas) {
            ggml_backend_tensor_memset(arena, 0, size_t(slots[i]) * row, (j - i) * row);
            ++arena_fills_;
        }
        i = j;
    }
}

void SileroVadModel::reset_state(State& state) {
    if (state.model != this || state.slot < 0)
        throw std::invalid_argument("SileroVadModel::reset_state: foreign or invalid state");
    zero_slots({state.slot});
    state.needs_reset = false;
}

void SileroVadModel::infer(State& state, const float* windows, int n_windows, std::vector<float>& probabilities) {
    if (state.model != this || state.slot < 0)
        throw std::invalid_argument("SileroVadModel::infer: foreign or invalid state");
    if (windows == nullptr || n_windows < 1) throw std::invalid_argument("SileroVadModel::infer: empty window batch");
    probabilities = batcher_->run(state.slot, windows, n_windows, state.needs_reset);
    state.needs_reset = false;
}

BatchMetrics SileroVadModel::batch_metrics() const {
    BatchMetrics m = batcher_->metrics();
    m.scheduler_full_batches = m.scheduler_target_batches = m.scheduler_queued_sum = 0;
    m.scheduler_available_sum = m.scheduler_run_ns = 0;
    return m;
}

void SileroVadModel::read_slot_state(int slot, std::vector<float>& h, std::vector<float>& c) const {
    check_slot("read_slot_state", slot);
    std::lock_guard lock(manager_.mutex);
    const size_t n = size_t(config_.lstm_hidden_size);
    h.resize(n);
    c.resize(n);
    ggml_backend_tensor_get(session_->weights->get_tensor_by_name(kHArena).tensor, h.data(), slot * n * 4, n * 4);
    ggml_backend_tensor_get(session_->weights->get_tensor_by_name(kCArena).tensor, c.data(), slot * n * 4, n * 4);
}

uint64_t SileroVadModel::arena_fills() const {
    std::lock_guard lock(manager_.mutex);
    return arena_fills_;
}

// ---- batcher --------------------------------------------------------------------------------------

SileroVadModel::VadBatcher::VadBatcher(SileroVadModel* model, const BatchingConfig& config)
    : model_(model), batcher_(config, [this](const int& key, std::vector<Request> requests) {
          return execute(key, std::move(requests));
      }) {}

std::vector<float> SileroVadModel::VadBatcher::run(int slot, const float* windows, int n_windows, bool reset) {
    Request r;
    r.slot = slot;
    r.reset = reset;
    r.frames.assign(windows, windows + size_t(n_windows) * size_t(model_->config_.window_size));
    return batcher_.run(n_windows, std::move(r), batch_cohort_target());
}

std::vector<std::vector<float>> SileroVadModel::VadBatcher::execute(int key, std::vector<Request> requests) {
    const size_t w = size_t(model_->config_.window_size);
    const size_t per_request = size_t(key) * w;
    const int64_t b = int64_t(requests.size());
    std::vector<float> frames;
    frames.reserve(per_request * requests.size());
    std::vector<int32_t> slots;
    std::vector<int> resets;
    for (const Request& r : requests) {
        if (r.frames.size() != per_request) throw std::runtime_error("VAD batch contains incompatible window counts");
        frames.insert(frames.end(), r.frames.begin(), r.frames.end());
        slots.push_back(r.slot);
        if (r.reset) resets.push_back(r.slot);
    }
    model_->zero_slots(resets);

    std::vector<Session::Input> inputs(2);
    inputs[0].name = kFrameInput;
    inputs[0].type = GGML_TYPE_F32;
    inputs[0].data = frames.data();
    inputs[0].shape = {int64_t(w), 1, int64_t(key) * b};
    inputs[1].name = kSlotInput;
    inputs[1].type = GGML_TYPE_I32;
    inputs[1].data = slots.data();
    inputs[1].shape = {b};
    std::vector<float> probs(size_t(key) * size_t(b));
    std::vector<Session::Output> outputs(1);
    outputs[0].index = 0;
    outputs[0].data = probs.data();
    outputs[0].capacity = probs.size() * sizeof(float);
    model_->session_->run(inputs, outputs);

    std::vector<std::vector<float>> results(requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        results[i].assign(probs.begin() + ptrdiff_t(i) * key, probs.begin() + ptrdiff_t(i + 1) * key);
    return results;
}

}  // namespace korvel::asr
