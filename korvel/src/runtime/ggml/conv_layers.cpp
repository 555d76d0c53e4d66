// Conv1D, and Conv2D with its depthwise form Conv2DDW.
#include <stdexcept>

#include "runtime/ggml/layers.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

ggml_tensor* conv1d_channels_inner(ggml_context* ctx, ggml_tensor* kernel, ggml_tensor* x, int stride,
                                   int padding, int dilation) {
    // (K x in, T', N); im2col reads only the kernel's shape.
    ggml_tensor* cols = ggml_im2col(ctx, kernel, x, stride, 0, padding, 0, dilation, 0, false, GGML_TYPE_F32);
    ggml_tensor* cols2d = ggml_reshape_2d(ctx, cols, cols->ne[0], cols->ne[1] * cols->ne[2]);
    // Flattened to (K x in, out): a view of an F32 kernel, or widened in one copy (on every run, so a
    // kernel used often is better stored as F32).
    ggml_tensor* k2d =
        kernel->type == GGML_TYPE_F32 && ggml_is_contiguous(kernel)
            ? ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2])
            : ggml_cpy(ctx, kernel,
                       ggml_new_tensor_2d(ctx, GGML_TYPE_F32, kernel->ne[0] * kernel->ne[1], kernel->ne[2]));
    ggml_tensor* y = ggml_mul_mat(ctx, k2d, cols2d);  // (out, T' x N)
    return ggml_reshape_3d(ctx, y, kernel->ne[2], cols->ne[1], cols->ne[2]);
}

Conv1D::Conv1D(const std::string& prefix, int in_channels, int out_channels, int kernel_size, int stride,
               int padding, int dilation, bool bias, bool depthwise)
    : weight_name_(prefix + ".weight"),
      bias_name_(prefix + ".bias"),
      in_channels_(in_channels),
      out_channels_(out_channels),
      kernel_size_(kernel_size),
      stride_(stride),
      padding_(padding),
      dilation_(dilation),
      bias_(bias),
      depthwise_(depthwise) {}

void Conv1D::define_tensors(Session* session) {
    TensorContainer& w = *session->weights;
    if (depthwise_) {
        // F32 files keep F32 kernels: the whole-sequence path convolves in F32 without a conversion.
        const ggml_type type =
            session->loader->get_tensor_type(weight_name_) == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
        weight_ = w.create_tensor_3d(weight_name_, type, kernel_size_, 1, in_channels_);
    } else if (kernel_size_ == 1) {
        // Pointwise: a matrix product over channels, stored in the file's own type.
        weight_ = w.create_tensor_2d(weight_name_,
                                     session->matrix_type(session->loader->get_tensor_type(weight_name_)),
                                     in_channels_, out_channels_);
    } else {
        weight_ = w.create_tensor_3d(weight_name_, GGML_TYPE_F16, kernel_size_, in_channels_, out_channels_);
    }
    if (bias_)
        bias_tensor_ =
            w.create_tensor_1d(bias_name_, GGML_TYPE_F32, depthwise_ ? in_channels_ : out_channels_);
}

TensorBag Conv1D::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor in = inputs.get_tensor(0);
    ggml_tensor* x = in.tensor;
    ggml_context* ctx = graph->get_ctx_of_buffer_type(in.buft).ctx;
    ggml_tensor* w = session->weights->get_tensor_by_name(weight_name_).tensor;
    ggml_tensor* y = nullptr;
    if (depthwise_) {
        // ggml's depthwise form takes an F16 kernel.
        if (w->type != GGML_TYPE_F16) w = ggml_cast(ctx, w, GGML_TYPE_F16);
        if (x->ne[2] < 2) {
            y = ggml_conv_1d_dw(ctx, w, x, stride_, padding_, dilation_);
        } else {
            for (int64_t i = 0; i < x->ne[2]; ++i) {
                ggml_tensor* one = ggml_cont(ctx, ggml_view_3d(ctx, x, x->ne[0], x->ne[1], 1, x->nb[1],
                                                               x->nb[2], static_cast<size_t>(i) * x->nb[2]));
                ggml_tensor* part = ggml_conv_1d_dw(ctx, w, one, stride_, padding_, dilation_);
                y = y ? ggml_concat(ctx, y, part, 2) : part;
            }
        }
    } else if (kernel_size_ == 1) {
        ggml_tensor* channels_first = ggml_cont(ctx, ggml_permute(ctx, x, 1, 0, 2, 3));
        y = ggml_cont(ctx, ggml_permute(ctx, ggml_mul_mat(ctx, w, channels_first), 1, 0, 2, 3));
    } else {
        // Back to the layers' (time', out, batch).
        y = ggml_cont(ctx, ggml_permute(ctx, conv1d_channels_inner(ctx, w, x, stride_, padding_, dilation_),
                                        1, 0, 2, 3));
    }
    if (bias_) {
        ggml_tensor* b = session->weights->get_tensor_by_name(bias_name_).tensor;
        y = ggml_add(ctx, y, ggml_reshape_3d(ctx, b, 1, b->ne[0], 1));
    }
    TensorBag out;
    out.add_tensor({y, in.buft});
    return out;
}

void Conv1D::set_data(Session* session) {
    session->load_weight(weight_name_);
    if (bias_) session->load_weight(bias_name_);
}

Conv2D::Conv2D(const std::string& prefix, int in_channels, int out_channels, int kernel_size, int stride,
               int padding, int dilation)
    : Conv2D(prefix, in_channels, out_channels, kernel_size, stride, padding, dilation, false) {}

Conv2D::Conv2D(const std::string& prefix, int in_channels, int out_channels, int kernel_size, int stride,
               int padding, int dilation, bool depthwise)
    : weight_name_(prefix + ".weight"),
      bias_name_(prefix + ".bias"),
      in_channels_(in_channels),
      out_channels_(out_channels),
      kernel_size_(kernel_size),
      stride_(stride),
      padding_(padding),
      dilation_(dilation),
      depthwise_(depthwise) {}

void Conv2D::define_tensors(Session* session) {
    TensorContainer& w = *session->weights;
    // Without a GPU the kernels are F32: the products of im2col then run in BLAS, and the depthwise
    // stages use ggml's direct F32 kernel, split over channels and batch.
    const ggml_type type = session->params.use_gpu ? GGML_TYPE_F16 : GGML_TYPE_F32;
    weight_ = w.create_tensor_4d(weight_name_, type, kernel_size_, kernel_size_,
                                 depthwise_ ? 1 : in_channels_, out_channels_);
    bias_tensor_ = w.create_tensor_4d(bias_name_, GGML_TYPE_F32, 1, 1, out_channels_, 1);
}

TensorBag Conv2D::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor w = session->weights->get_tensor_by_name(weight_name_);
    ggml_tensor* b = session->weights->get_tensor_by_name(bias_name_).tensor;
    ggml_context* ctx = graph->get_ctx_of_buffer_type(w.buft).ctx;
    ggml_tensor* x = inputs.get_tensor(0).tensor;
    auto* conv = !depthwise_                       ? ggml_conv_2d
                 : w.tensor->type == GGML_TYPE_F32 ? ggml_conv_2d_dw_direct
                                                   : ggml_conv_2d_dw;
    ggml_tensor* y = conv(ctx, w.tensor, x, stride_, stride_, padding_, padding_, dilation_, dilation_);
    TensorBag out;
    out.add_tensor({ggml_add(ctx, ggml_cont(ctx, y), b), w.buft});
    return out;
}

void Conv2D::set_data(Session* session) {
    session->load_weight(weight_name_);
    session->load_weight(bias_name_);
}

}  // namespace ggml_runtime
