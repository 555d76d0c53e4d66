#include "asr/encoder/subsampling.h"

#include <stdexcept>

#include "asr/encoder/graph_util.h"
#include "asr/encoder/padded_frames.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

constexpr int kKernel = 3;
constexpr int kTaps = kKernel * kKernel;
// The first product's inner length: its nine taps and the bias column.
constexpr int kFirstInner = kTaps + 1;

void write_as(ggml_tensor* t, const std::vector<float>& v) {
    if (t->type == GGML_TYPE_F32) {
        ggml_backend_tensor_set(t, v.data(), 0, ggml_nbytes(t));
        return;
    }
    std::vector<ggml_fp16_t> half(v.size());
    ggml_fp32_to_fp16_row(v.data(), half.data(), int64_t(v.size()));
    ggml_backend_tensor_set(t, half.data(), 0, ggml_nbytes(t));
}

}  // namespace

int SubSampling::stride2_stages(int subsampling_factor) {
    int n = 0;
    while (n < 30 && (1 << (n + 1)) <= subsampling_factor) ++n;
    return n;
}

int SubSampling::output_freq_bins(const EncoderConfig& cfg) {
    int f = cfg.feat_in;
    for (int i = 0; i < stride2_stages(cfg.subsampling_factor); ++i) {
        f = cfg.conv_context == ConvContext::Causal ? f / 2 + 1 : (f + 1) / 2;
    }
    return f;
}

namespace {

int64_t after_stage(const EncoderConfig& cfg, int64_t n) {
    return cfg.conv_context == ConvContext::Causal ? n / 2 + 1 : (n + 2 - 3) / 2 + 1;
}

}  // namespace

int64_t SubSampling::output_frames(const EncoderConfig& cfg, int64_t mel_frames) {
    int64_t n = mel_frames;
    for (int i = 0; i < stride2_stages(cfg.subsampling_factor); ++i) n = after_stage(cfg, n);
    return n;
}

std::vector<int32_t> SubSampling::padded_frame_counts(const EncoderConfig& cfg, const std::vector<int>& mel_frames) {
    const size_t b = mel_frames.size(), stages = size_t(stride2_stages(cfg.subsampling_factor));
    std::vector<int32_t> table((stages + 1) * b);
    for (size_t i = 0; i < b; ++i) {
        int64_t n = mel_frames[i];
        table[i] = int32_t(n);
        for (size_t s = 1; s <= stages; ++s) table[s * b + i] = int32_t(n = after_stage(cfg, n));
    }
    return table;
}

SubSampling::SubSampling(const std::string& name, const EncoderConfig& cfg)
    : name_(name),
      cfg_(cfg),
      out_(std::make_unique<Linear>(name + ".out", output_freq_bins(cfg) * cfg.subsampling_conv_channels,
                                    cfg.d_model, true)) {}

SubSampling::~SubSampling() = default;

std::string SubSampling::conv_prefix(int index) const {
    return name_ + ".conv." + std::to_string(index);
}

void SubSampling::define_tensors(Session* session) {
    TensorContainer& w = *session->weights;
    const int64_t c = cfg_.subsampling_conv_channels;
    // The file's tensors keep their shapes (and the loader's checks); the forms the graph uses are
    // derived from them once in set_data.
    w.create_tensor_4d(conv_prefix(0) + ".weight", GGML_TYPE_F32, kKernel, kKernel, 1, c);
    w.create_tensor_4d(conv_prefix(0) + ".bias", GGML_TYPE_F32, 1, 1, c, 1);
    w.create_tensor_2d(conv_prefix(0) + ".weight.with_bias", GGML_TYPE_F32, c, kFirstInner);
    for (int s = 2; s <= stride2_stages(cfg_.subsampling_factor); ++s) {
        const std::string dw = conv_prefix(3 * s - 4), pw = conv_prefix(3 * s - 3);
        w.create_tensor_4d(dw + ".weight", GGML_TYPE_F32, kKernel, kKernel, 1, c);
        w.create_tensor_4d(dw + ".bias", GGML_TYPE_F32, 1, 1, c, 1);
        w.create_tensor_2d(dw + ".weight.channels_last", GGML_TYPE_F32, c, kTaps);
        w.create_tensor_4d(pw + ".weight", GGML_TYPE_F32, 1, 1, c, c);
        w.create_tensor_4d(pw + ".bias", GGML_TYPE_F32, 1, 1, c, 1);
        w.create_tensor_1d(pw + ".bias.folded", GGML_TYPE_F32, c);
    }
    out_->define_tensors(session);
}

void SubSampling::set_data(Session* session) {
    for (const char* part : {".weight", ".bias"}) session->load_weight(conv_prefix(0) + part);
    fold_first_stage(session);
    for (int s = 2; s <= stride2_stages(cfg_.subsampling_factor); ++s) {
        for (int index : {3 * s - 4, 3 * s - 3}) {
            for (const char* part : {".weight", ".bias"}) session->load_weight(conv_prefix(index) + part);
        }
        fold_depthwise_stage(session, s);
    }
    out_->set_data(session);
    reorder_projection(session);
}

void SubSampling::reorder_projection(Session* session) {
    // The projection reads each frame as frequency bins of channel 0, then of channel 1, and so on; its
    // columns put in the stack's own order (channels fastest) let it take the [C, F, T, B] output as it
    // is, without a transposed copy. Exact: the same products, summed in another order.
    ggml_tensor* w = graph::weight(session, name_ + ".out.weight").tensor;  // [F * C, d_model]
    project_channels_last_ = w->type == GGML_TYPE_F32 || w->type == GGML_TYPE_F16;
    if (!project_channels_last_) return;
    const int64_t c = cfg_.subsampling_conv_channels, f = output_freq_bins(cfg_), in = c * f;
    const int64_t out = w->ne[1];
    const std::vector<float> v = graph::read_f32(w);
    std::vector<float> reordered(v.size());
    for (int64_t o = 0; o < out; ++o)
        for (int64_t ch = 0; ch < c; ++ch)
            for (int64_t bin = 0; bin < f; ++bin)
                reordered[size_t(o * in + bin * c + ch)] = v[size_t(o * in + ch * f + bin)];
    write_as(w, reordered);
}

void SubSampling::fold_first_stage(Session* session) const {
    const std::string p = conv_prefix(0);
    const int64_t c = cfg_.subsampling_conv_channels;
    const std::vector<float> w = graph::read_f32(graph::weight(session, p + ".weight").tensor);
    const std::vector<float> b = graph::read_f32(graph::weight(session, p + ".bias").tensor);
    // [C, 10], channels fastest: row k holds tap k (im2col's order, column fastest) of every output
    // channel, row 9 the biases.
    std::vector<float> fused(size_t(kFirstInner) * size_t(c), 0.0f);
    for (int64_t o = 0; o < c; ++o) {
        for (int k = 0; k < kTaps; ++k) fused[size_t(k * c + o)] = w[size_t(o * kTaps + k)];
        fused[size_t(kTaps * c + o)] = b[size_t(o)];
    }
    ggml_tensor* t = graph::weight(session, p + ".weight.with_bias").tensor;
    ggml_backend_tensor_set(t, fused.data(), 0, ggml_nbytes(t));
}

void SubSampling::fold_depthwise_stage(Session* session, int stage) const {
    const std::string dw = conv_prefix(3 * stage - 4), pw = conv_prefix(3 * stage - 3);
    const int64_t c = cfg_.subsampling_conv_channels;
    const std::vector<float> k = graph::read_f32(graph::weight(session, dw + ".weight").tensor);
    std::vector<float> channels_last(k.size());
    for (int64_t ch = 0; ch < c; ++ch)
        for (int tap = 0; tap < kTaps; ++tap)
            channels_last[size_t(tap * c + ch)] = k[size_t(ch * kTaps + tap)];
    ggml_tensor* ct = graph::weight(session, dw + ".weight.channels_last").tensor;
    ggml_backend_tensor_set(ct, channels_last.data(), 0, ggml_nbytes(ct));

    // W (dw(x) + b_dw) + b_pw = W dw(x) + (W b_dw + b_pw): one bias add instead of two.
    const std::vector<float> b_dw = graph::read_f32(graph::weight(session, dw + ".bias").tensor);
    const std::vector<float> w = graph::read_f32(graph::weight(session, pw + ".weight").tensor);  // [in, out]
    const std::vector<float> b_pw = graph::read_f32(graph::weight(session, pw + ".bias").tensor);
    std::vector<float> folded(static_cast<size_t>(c));
    for (int64_t o = 0; o < c; ++o) {
        double sum = b_pw[size_t(o)];
        for (int64_t i = 0; i < c; ++i) sum += double(w[size_t(o * c + i)]) * b_dw[size_t(i)];
        folded[size_t(o)] = float(sum);
    }
    ggml_tensor* fb = graph::weight(session, pw + ".bias.folded").tensor;
    ggml_backend_tensor_set(fb, folded.data(), 0, ggml_nbytes(fb));
}

ggml_tensor* SubSampling::first_stage(Session* session, ggml_context* ctx, ggml_tensor* mel) const {
    const std::string p = conv_prefix(0);
    ggml_tensor* in = mel;  // [F, T, 1, B]
    int pad = 1;
    if (cfg_.conv_context == ConvContext::Causal) {
        // Two zeros before and one after in frequency and time, so each stride-2 stage maps N to N/2 + 1
        // and an output frame never sees later input frames than its own.
        in = ggml_pad_ext(ctx, ggml_cont(ctx, mel), 2, 1, 2, 1, 0, 0, 0, 0);
        pad = 0;
    }
    ggml_tensor* kernel = graph::weight(session, p + ".weight").tensor;  // im2col reads its shape only
    ggml_tensor* patches =
        ggml_im2col(ctx, kernel, in, 2, 2, pad, pad, 1, 1, true, GGML_TYPE_F32);  // [9, F', T', B]
    const int64_t f = patches->ne[1], t = patches->ne[2], b = patches->ne[3], n = f * t * b;
    ggml_tensor* cols = ggml_reshape_2d(ctx, patches, kTaps, n);
    ggml_tensor* ones = ggml_fill(ctx, ggml_reshape_2d(ctx, ggml_view_1d(ctx, cols, n, 0), 1, n), 1.0f);
    ggml_tensor* with_ones = ggml_concat(ctx, cols, ones, 0);  // [10, N]
    // As an outer product of the [C, 10] weight and the transposed patches: the BLAS backend takes that
    // at any inner length, where a matrix product this short would need zeros up to 32 to get there
    // (and then spend most of its work on them).
    ggml_tensor* y = ggml_out_prod(ctx, graph::weight(session, p + ".weight.with_bias").tensor,
                                   ggml_transpose(ctx, with_ones));             // [C, N]
    return ggml_reshape_4d(ctx, ggml_relu_inplace(ctx, y), y->ne[0], f, t, b);  // [C, F', T', B]
}

ggml_tensor* SubSampling::depthwise_stage(Session* session, ggml_context* ctx, ggml_tensor* x,
                                          int stage) const {
    const std::string dw = conv_prefix(3 * stage - 4), pw = conv_prefix(3 * stage - 3);
    const int64_t c = x->ne[0];
    int pad = 1;
    if (cfg_.conv_context == ConvContext::Causal) {
        x = ggml_pad_ext(ctx, x, 0, 0, 2, 1, 2, 1, 0, 0);
        pad = 0;
    }
    // [F, T, C, B] with channels fastest in memory: the direct kernel's channels-last form, split over
    // output rows. The kernel [3, 3, 1, C] likewise, its unit dimension strided to pass the layout check.
    ggml_tensor* in = ggml_permute(ctx, x, 2, 0, 1, 3);
    ggml_tensor* taps = graph::weight(session, dw + ".weight.channels_last").tensor;  // [C, 9]
    ggml_tensor* kernel = ggml_permute(ctx, ggml_reshape_4d(ctx, taps, c, 1, kKernel, kKernel), 3, 2, 0, 1);
    ggml_tensor* conv = ggml_conv_2d_dw_direct(ctx, kernel, in, 2, 2, pad, pad, 1, 1);  // [F', T', C, B]
    ggml_tensor* cl = ggml_permute(ctx, conv, 1, 2, 0, 3);                              // [C, F', T', B]
    const int64_t f = cl->ne[1], t = cl->ne[2], b = cl->ne[3];
    ggml_tensor* w = ggml_reshape_2d(ctx, graph::weight(session, pw + ".weight").tensor, c, c);
    ggml_tensor* y = ggml_mul_mat(ctx, w, ggml_reshape_2d(ctx, cl, c, f * t * b));
    y = ggml_add_inplace(ctx, y, graph::weight(session, pw + ".bias.folded").tensor);
    return ggml_reshape_4d(ctx, ggml_relu_inplace(ctx, y), c, f, t, b);
}

TensorBag SubSampling::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor mel = inputs.get_tensor(0);
    ggml_context* ctx = graph::ctx_of(graph, mel);
    if (mel.tensor->ne[2] != 1) {
        throw std::runtime_error("subsampling(" + name_ + "): mel input must be [feat_in, T, 1, B], got " +
                                 std::to_string(mel.tensor->ne[2]) + " channels");
    }
    // In a padded batch each stage's frames past an item's count are cleared before the next stage reads
    // them: they hold the stage's bias, where the item alone would be padded with zeros.
    ggml_tensor* counts = inputs.tensor_count() >= 2 ? inputs.get_tensor(1).tensor : nullptr;
    auto clear_padding = [&](ggml_tensor* y, int stage) {
        if (counts == nullptr) return y;
        ggml_tensor* row = ggml_view_1d(ctx, counts, counts->ne[0], size_t(stage) * counts->nb[1]);
        ggml_tensor* frames = ggml_reshape_3d(ctx, y, y->ne[0] * y->ne[1], y->ne[2], y->ne[3]);
        return ggml_reshape_4d(ctx, zero_frames_past_lengths(ctx, frames, row), y->ne[0], y->ne[1], y->ne[2], y->ne[3]);
    };
    const int stages = stride2_stages(cfg_.subsampling_factor);
    ggml_tensor* x = first_stage(session, ctx, mel.tensor);
    for (int s = 2; s <= stages; ++s) x = depthwise_stage(session, ctx, clear_padding(x, s - 1), s);
    // Each frame flattened in the order the projection's columns have (see reorder_projection).
    const int64_t c = x->ne[0], f = x->ne[1], t = x->ne[2], b = x->ne[3];
    ggml_tensor* flat =
        project_channels_last_
            ? ggml_reshape_3d(ctx, x, c * f, t, b)
            : ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, x, 1, 0, 2, 3)), f * c, t, b);
    TensorBag proj;
    proj.add_tensor({flat, mel.buft});
    return out_->build_graph(session, proj, graph);
}

}  // namespace korvel::asr
