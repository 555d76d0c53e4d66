#include "asr/encoder/subsampling.h"

#include "asr/encoder/graph_util.h"

namespace korvel::asr {

using namespace ggml_runtime;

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

int64_t SubSampling::output_frames(const EncoderConfig& cfg, int64_t mel_frames) {
    int64_t n = mel_frames;
    for (int i = 0; i < stride2_stages(cfg.subsampling_factor); ++i) {
        n = cfg.conv_context == ConvContext::Causal ? n / 2 + 1 : (n + 2 - 3) / 2 + 1;
    }
    return n;
}

SubSampling::SubSampling(const std::string& name, const EncoderConfig& cfg)
    : name_(name), cfg_(cfg), conv_(std::make_unique<SequenceModule>(name + ".conv")) {
    const int c = cfg.subsampling_conv_channels;
    const int pad = cfg.conv_context == ConvContext::Causal ? 0 : 1;
    auto add = [&](std::unique_ptr<Module> m, bool pad_before) {
        stages_.push_back(m.get());
        pads_before_.push_back(pad_before);
        conv_->add(std::move(m));
    };
    const std::string p = name + ".conv.";
    add(std::make_unique<Conv2D>(p + "0", 1, c, 3, 2, pad, 1), true);
    add(std::make_unique<ReLU>(p + "1"), false);
    for (int s = 2; s <= stride2_stages(cfg.subsampling_factor); ++s) {
        add(std::make_unique<Conv2DDW>(p + std::to_string(3 * s - 4), c, c, 3, 2, pad, 1), true);
        add(std::make_unique<Conv2D>(p + std::to_string(3 * s - 3), c, c, 1, 1, 0, 1), false);
        add(std::make_unique<ReLU>(p + std::to_string(3 * s - 2)), false);
    }
    out_ = std::make_unique<Linear>(name + ".out", output_freq_bins(cfg) * c, cfg.d_model, true);
}

SubSampling::~SubSampling() = default;

void SubSampling::define_tensors(Session* session) {
    conv_->define_tensors(session);
    out_->define_tensors(session);
}

void SubSampling::set_data(Session* session) {
    conv_->set_data(session);
    out_->set_data(session);
}

TensorBag SubSampling::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    TensorBag bag;
    bag.add_tensor(inputs.get_tensor(0));
    if (cfg_.conv_context == ConvContext::Causal) {
        // Two zeros before and one after in frequency and time, so each stride-2 stage maps N to N/2 + 1
        // and an output frame never sees later input frames than its own.
        for (size_t i = 0; i < stages_.size(); ++i) {
            if (pads_before_[i]) {
                ggml_bf_tensor x = bag.get_tensor(0);
                ggml_context* ctx = graph::ctx_of(graph, x);
                ggml_tensor* padded = ggml_pad_ext(ctx, ggml_cont(ctx, x.tensor), 2, 1, 2, 1, 0, 0, 0, 0);
                bag = TensorBag();
                bag.add_tensor({padded, x.buft});
            }
            bag = stages_[i]->build_graph(session, bag, graph);
        }
    } else {
        bag = conv_->build_graph(session, bag, graph);
    }
    const ggml_bf_tensor y = bag.get_tensor(0);  // [F, T', C, B]
    ggml_context* ctx = graph::ctx_of(graph, y);
    const int64_t f = y.tensor->ne[0], t = y.tensor->ne[1], c = y.tensor->ne[2], b = y.tensor->ne[3];
    ggml_tensor* flat =
        ggml_reshape_3d(ctx, ggml_cont(ctx, ggml_permute(ctx, y.tensor, 0, 2, 1, 3)), f * c, t, b);
    TensorBag proj;
    proj.add_tensor({flat, y.buft});
    return out_->build_graph(session, proj, graph);
}

}  // namespace korvel::asr
