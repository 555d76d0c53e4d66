// Greedy RNN-T decoding through the transducer engine: the joint runs over all remaining frames of a
// chunk at once against the current predictor output (exact for greedy RNN-T, since that output changes
// only when a token is emitted), with a punctuation bias while an utterance is finalised and word
// boosting through a phrase automaton. While symbols come at the first frame of each pass (several on
// one frame, or one on each frame) a pass covers a few frames only: every symbol invalidates the joint
// of the frames after it, and a model emitting on every frame would pay for the whole chunk's joint per
// symbol.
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

    // A chunk's greedy decode as passes, so that a driver can run the passes of many streams together
    // (rnnt_lockstep_decoder.h); step() runs the same passes alone. A pass is an optional predictor
    // step, then the joint over the chunk's frames [first, first + frames) against the predictor output
    // (and with boosting a second joint over them with the boost bias).
    struct Pass {
        bool predict = false;
        int token = 0;
        int bank = 0;
        int first = 0;
        int frames = 0;
        const float* bias = nullptr;
        const float* boost_bias = nullptr;
    };
    // Throws when the width is not the joint's; a chunk of no frames has no passes.
    void begin_chunk(int width, int frames, long long first_frame);
    // False once the chunk is decoded. The pointers stay valid until finish_pass.
    bool next_pass(Pass& pass);
    // The pass's predictor step ran.
    void predicted();
    // The pass's joints ran: one id per frame of the pass (and the boosted ids). False once the chunk
    // is decoded.
    bool finish_pass(const int* ids, const int* boosted);
    // The tokens the chunk emitted, handed over once.
    std::vector<int> take_chunk_tokens();
    RnntStreamState& stream_state() { return *state_; }
    void count_joint(int frames);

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
    int chunk_frames_ = 0;
    long long chunk_first_frame_ = 0;
    int chunk_at_ = 0;        // the first frame not yet decided
    int symbols_at_ = 0;      // symbols emitted at that frame
    static constexpr int kBurstFrames = 2;
    bool burst_ = false;      // the last pass emitted at its first frame: the next covers kBurstFrames
    int pass_frames_ = 0;     // frames of the pass in flight
    bool chunk_done_ = true;
    std::vector<int> chunk_tokens_;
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
