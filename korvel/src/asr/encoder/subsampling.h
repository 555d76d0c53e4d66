// Convolutional subsampling front of the FastConformer encoder: log-mel frames to encoder frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

// The stack runs channels-last ([C, F, T, B], channels fastest): the first 3x3 convolution is one
// outer product with the im2col patches (its bias folded in as a ones column), each 3x3 depthwise stage
// is ggml's direct kernel, each 1x1 stage is a plain product with the depthwise bias folded into its
// own, and the projection's columns follow the stack's order. Same values as the per-stage
// convolutions, within F32 rounding.
class KORVEL_API SubSampling : public ggml_runtime::Module {
  public:
    SubSampling(const std::string& name, const EncoderConfig& cfg);
    ~SubSampling() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag tensor 0: mel [feat_in, T, 1, B]; returns the embeddings [d_model, T', B]. Optional tensor 1:
    // for a batch padded to T (with zero mel frames), the frame counts table I32 [B, stages + 1] of
    // padded_frame_counts, so that each item's frames come out as they would alone.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    // Frequency bins left after the stack, for the given context kind.
    static int output_freq_bins(const EncoderConfig& cfg);
    // Encoder frames produced from mel frames.
    static int64_t output_frames(const EncoderConfig& cfg, int64_t mel_frames);
    // Row s of the table (B values each, s = 0 .. stages): every item's frames after s stride-2 stages,
    // from its mel frames (row 0) to its encoder frames (the last row).
    static std::vector<int32_t> padded_frame_counts(const EncoderConfig& cfg, const std::vector<int>& mel_frames);
    static int stride2_stages(int subsampling_factor);

  private:
    // Names of the file's tensors of stage `index` of the stack ("<name>.conv.<index>").
    std::string conv_prefix(int index) const;
    ggml_tensor* first_stage(ggml_runtime::Session* session, ggml_context* ctx, ggml_tensor* mel) const;
    ggml_tensor* depthwise_stage(ggml_runtime::Session* session, ggml_context* ctx, ggml_tensor* x,
                                 int stage) const;
    void fold_first_stage(ggml_runtime::Session* session) const;
    void fold_depthwise_stage(ggml_runtime::Session* session, int stage) const;
    void reorder_projection(ggml_runtime::Session* session);

    std::string name_;
    EncoderConfig cfg_;
    std::unique_ptr<ggml_runtime::Linear> out_;
    // Whether the projection's columns are in channels-fastest order (F32 and F16 weights).
    bool project_channels_last_ = false;
};

}  // namespace korvel::asr
