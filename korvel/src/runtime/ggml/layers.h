#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvel/export.h"
#include "runtime/ggml/module.h"

namespace ggml_runtime {

// w x over every row of x as one product, shaped like x with w's output width. ggml runs a product over
// [K, T, B] as B products of T rows, and its BLAS backend takes only products of 32 rows or more, so the
// short chunks of a cohort of streams would otherwise all run in the plain kernels. x with a single
// item, not contiguous, or a w that is not a matrix: the product as it is.
KORVEL_API ggml_tensor* mul_mat_rows(ggml_context* ctx, ggml_tensor* w, ggml_tensor* x);

// Activations: 1-D layers take (time, channels, batch); 2-D layers (width, height, channels, batch);
// Linear and LayerNorm work along ne0. Every layer reads input 0 and returns a bag of one tensor.

// A 1-D convolution of x (time, in channels, batch) with kernel (K, in, out), as im2col and one matrix
// product whose result keeps channels innermost: (out, time', batch). ggml_conv_1d multiplies the other
// way round and then reshapes, which interleaves the windows of a batch larger than one.
// An F16 kernel is widened first: a product of F16 weights with F32 data rounds the data to F16 on some
// kernel paths and not on others (BLAS from a batch size on), which would make a window's result depend
// on how many windows ran with it.
ggml_tensor* conv1d_channels_inner(ggml_context* ctx, ggml_tensor* kernel, ggml_tensor* x, int stride,
                                   int padding, int dilation);

class KORVEL_API Conv1D : public Module {
  public:
    Conv1D(const std::string& prefix, int in_channels, int out_channels, int kernel_size, int stride = 1,
           int padding = 0, int dilation = 1, bool bias = true, bool depthwise = false);
    void define_tensors(Session* session) override;
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

  private:
    std::string weight_name_, bias_name_;
    int in_channels_, out_channels_, kernel_size_, stride_, padding_, dilation_;
    bool bias_, depthwise_;
    ggml_bf_tensor weight_, bias_tensor_;
};

class KORVEL_API Conv2D : public Module {
  public:
    Conv2D(const std::string& prefix, int in_channels, int out_channels, int kernel_size, int stride = 1,
           int padding = 0, int dilation = 1);
    void define_tensors(Session* session) override;
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

  protected:
    // The depthwise form: one kernel per channel, `out_channels` of them.
    Conv2D(const std::string& prefix, int in_channels, int out_channels, int kernel_size, int stride,
           int padding, int dilation, bool depthwise);

  private:
    std::string weight_name_, bias_name_;
    int in_channels_, out_channels_, kernel_size_, stride_, padding_, dilation_;
    bool depthwise_;
    ggml_bf_tensor weight_, bias_tensor_;
};

// Depthwise 2-D convolution; `in_channels` is kept for symmetry with Conv2D but not used.
class KORVEL_API Conv2DDW : public Conv2D {
  public:
    Conv2DDW(const std::string& prefix, int in_channels, int channels, int kernel_size, int stride = 1,
             int padding = 0, int dilation = 1)
        : Conv2D(prefix, in_channels, channels, kernel_size, stride, padding, dilation, true) {}
};

class KORVEL_API ReLU : public Module {
  public:
    explicit ReLU(const std::string& name);
    void define_tensors(Session* session) override {}
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override {}

  private:
    std::string name_;
};

// Owns its children and runs them in order, each on the bag the previous one returned.
class KORVEL_API SequenceModule : public Module {
  public:
    explicit SequenceModule(const std::string& name);
    void add(std::unique_ptr<Module> child) { children_.push_back(std::move(child)); }
    size_t size() const { return children_.size(); }
    void define_tensors(Session* session) override;
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

  private:
    std::vector<std::unique_ptr<Module>> children_;
    std::string name_;
};

class KORVEL_API Linear : public Module {
  public:
    Linear(const std::string& prefix, int in_features, int out_features, bool bias = true);
    void define_tensors(Session* session) override;
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

  private:
    std::string prefix_, weight_name_, bias_name_;
    int in_features_, out_features_;
    bool bias_;
    ggml_bf_tensor weight_, bias_tensor_;
};

class KORVEL_API LayerNorm : public Module {
  public:
    LayerNorm(const std::string& prefix, const int64_t shape[4]);
    void define_tensors(Session* session) override;
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

  private:
    std::string prefix_, weight_name_, bias_name_;
    int64_t shape_[4];
    ggml_bf_tensor weight_, bias_tensor_;
};

class KORVEL_API BatchNorm1d : public Module {
  public:
    BatchNorm1d(const std::string& prefix, int num_features, bool affine = true);
    void define_tensors(Session* session) override;
    // Bag tensor 0: [T, num_features, B].
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    // The same normalisation of [num_features, T, B], features fastest.
    TensorBag build_graph_features_first(Session* session, TensorBag inputs, TensorContainer* graph);
    void set_data(Session* session) override;

  private:
    TensorBag normalize(Session* session, TensorBag inputs, TensorContainer* graph, bool features_first);

    std::string weight_name_, bias_name_, mean_name_, var_name_, eps_name_;
    int num_features_;
    bool affine_;
    ggml_bf_tensor weight_, bias_tensor_, mean_, var_, eps_;
};

// Hook point for a quantised activation cache; returns `input` unchanged.
KORVEL_API ggml_tensor* cached_q8_input(Session* session, TensorContainer* graph,
                                        const ggml_bf_tensor& weight, ggml_tensor* input);

}  // namespace ggml_runtime
