// Greedy RNN-T decoding through the transducer engine: the joint runs over all remaining frames of a
// chunk at once against the current predictor output (exact for greedy RNN-T, since that output changes
// only when a token is emitted), with a punctuation bias while an utterance is finalised and word
// boosting through a phrase automaton.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/context_biasing_tree.h"
#include "asr/decoding/decoder.h"
#include "asr/decoding/rnnt_engine.h"
#include "asr/decoding/transducer_decode_stats.h"
#include "korvel/asr/component_config.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API RnntGreedyDecoder : public Decoder {
  public:
    RnntGreedyDecoder(RnntEngine* engine, const DecoderConfig& config);

    void reset() override;
    void reset_utterance() override;
    std::vector<int> step(const float* enc, int width, int frames, long long first_frame) override;
    std::vector<int> step_device(const ggml_runtime::DeviceTensor& dev, int width, int frames,
                                 long long first_frame) override;
    int blank_id() const override { return engine_->rnnt_config().blank_id; }
    const std::vector<std::string>& vocab() const override { return engine_->vocab(); }
    void finalize() override { flush_word(); }
    long long last_emit_frame() const override { return last_emit_frame_; }
    void set_finalizing(bool on) override { finalizing_ = on; }
    void set_compute_timestamps(bool on) override { timestamps_ = on; }
    const std::vector<WordTiming>& word_timings() const override { return words_; }
    void set_request_options(const AsrRequestOptions& options) override;

    void build_punct_bias();
    void flush_word();
    const TransducerDecodeStats& stats() const { return stats_; }
    bool boosting_active() const { return boosting_; }
    float effective_boost_weight() const { return effective_boost_; }

  private:
    std::vector<int> step_impl(const float* enc, const ggml_runtime::DeviceTensor* dev, int width, int frames,
                               long long first_frame);
    void joint_pass(const float* enc, const ggml_runtime::DeviceTensor* dev, int first, int m, int* out,
                    const float* bias);
    void add_word(int id, long long frame);

    RnntEngine* engine_;
    std::unique_ptr<RnntStreamState> state_;
    int last_token_ = 0;
    int bank_ = 0;
    bool predictor_valid_ = false;
    std::vector<int> ids_;
    std::vector<int> boosted_ids_;
    std::vector<float> boost_bias_;
    long long last_emit_frame_ = -1;
    std::vector<float> punct_bias_;
    bool has_punct_bias_ = false;
    bool finalizing_ = false;
    bool timestamps_ = false;
    std::vector<WordTiming> words_;
    bool word_open_ = false;
    WordTiming word_;
    ContextBiasingTree tree_;
    int node_ = 0;
    bool boosting_ = false;
    float boost_weight_;
    float effective_boost_ = 1.0f;
    float depth_weight_;
    double max_scale_;
    TransducerDecodeStats stats_;
};

}  // namespace korvel::asr
