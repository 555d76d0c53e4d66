#include "asr/features/fe_module.h"

#include <algorithm>
#include <cmath>

#include "runtime/ggml/session.h"

namespace korvel::asr {

namespace {

void upload(ggml_runtime::Session* session, const char* name, const std::vector<float>& host) {
    ggml_tensor* t = session->weights->get_tensor_by_name(name).tensor;
    ggml_backend_tensor_set(t, host.data(), 0, host.size() * sizeof(float));
}

}  // namespace

FeModule::FeModule(const MelSpecConfig& config, const std::vector<float>& window,
                   const std::vector<float>& mel_basis)
    : config_(config), bins_(config.n_fft / 2 + 1), mel_basis_(mel_basis) {
    const int n_fft = config.n_fft;
    dft_re_.resize(static_cast<size_t>(n_fft) * bins_);
    dft_im_.resize(dft_re_.size());
    for (int k = 0; k < bins_; ++k) {
        for (int j = 0; j < n_fft; ++j) {
            const double angle = 2.0 * M_PI * static_cast<double>(k) * j / n_fft;
            dft_re_[static_cast<size_t>(k) * n_fft + j] = static_cast<float>(std::cos(angle));
            dft_im_[static_cast<size_t>(k) * n_fft + j] = static_cast<float>(-std::sin(angle));
        }
    }
    window_.assign(static_cast<size_t>(n_fft), 0.0f);
    const int win = static_cast<int>(window.size());
    const int offset = config.stft_center_window ? (n_fft - win) / 2 : 0;
    std::copy(window.begin(), window.end(), window_.begin() + offset);
    im2col_kernel_.assign(static_cast<size_t>(n_fft), 0.0f);
}

void FeModule::define_tensors(ggml_runtime::Session* session) {
    ggml_runtime::TensorContainer& w = *session->weights;
    w.create_tensor_2d("fe.dft_re", GGML_TYPE_F32, config_.n_fft, bins_);
    w.create_tensor_2d("fe.dft_im", GGML_TYPE_F32, config_.n_fft, bins_);
    w.create_tensor_1d("fe.window", GGML_TYPE_F32, config_.n_fft);
    w.create_tensor_2d("fe.mel_basis", GGML_TYPE_F32, bins_, config_.n_mels);
    w.create_tensor_3d("fe.im2col_kernel", GGML_TYPE_F32, config_.n_fft, 1, 1);
}

void FeModule::upload_static_weights(ggml_runtime::Session* session) {
    upload(session, "fe.dft_re", dft_re_);
    upload(session, "fe.dft_im", dft_im_);
    upload(session, "fe.window", window_);
    upload(session, "fe.mel_basis", mel_basis_);
    upload(session, "fe.im2col_kernel", im2col_kernel_);
}

void FeModule::update_mel_basis(ggml_runtime::Session* session, const float* data, int rows, int cols) {
    mel_basis_.assign(data, data + static_cast<size_t>(rows) * cols);
    upload(session, "fe.mel_basis", mel_basis_);
}

ggml_runtime::TensorBag FeModule::build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                              ggml_runtime::TensorContainer* graph) {
    const ggml_runtime::ggml_bf_tensor in = inputs.get_tensor(0);
    ggml_tensor* x = in.tensor;
    ggml_context* ctx = graph->get_ctx_of_buffer_type(in.buft).ctx;
    ggml_runtime::TensorContainer& w = *session->weights;
    const int n_fft = config_.n_fft;
    const int hop = mel_hop_samples(config_);
    const int pad = x->ne[1] == 2 ? n_fft / 2 : 0;

    ggml_tensor* rows = ggml_view_3d(ctx, x, x->ne[0], 1, x->ne[2], x->nb[1], x->nb[2], 0);
    ggml_tensor* frames = ggml_im2col(ctx, w.get_tensor_by_name("fe.im2col_kernel").tensor, rows, hop, 0, pad,
                                      0, 1, 0, false, GGML_TYPE_F32);
    ggml_tensor* windowed =
        ggml_mul(ctx, frames, ggml_reshape_2d(ctx, w.get_tensor_by_name("fe.window").tensor, n_fft, 1));
    ggml_tensor* re = ggml_mul_mat(ctx, w.get_tensor_by_name("fe.dft_re").tensor, windowed);
    ggml_tensor* im = ggml_mul_mat(ctx, w.get_tensor_by_name("fe.dft_im").tensor, windowed);
    ggml_tensor* power = ggml_add(ctx, ggml_sqr(ctx, re), ggml_sqr(ctx, im));
    ggml_tensor* mel = ggml_mul_mat(ctx, w.get_tensor_by_name("fe.mel_basis").tensor, power);
    ggml_tensor* out = ggml_log(ctx, ggml_scale_bias(ctx, mel, 1.0f, config_.log_guard));
    ggml_set_name(out, "log_mel");
    ggml_runtime::TensorBag result;
    result.add_tensor({out, in.buft});
    return result;
}

}  // namespace korvel::asr
