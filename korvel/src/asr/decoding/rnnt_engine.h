// Where the transducer model, its networks, its scheduler and the greedy transducer decoders meet: the
// configuration read from the model file, the engine interface the decoders drive, and the opaque
// per-stream decoder state it hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvel/export.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

struct RnntConfig {
    int32_t enc_dim = 1024;
    // Joint output classes, blank included.
    int32_t vocab_size = 1025;
    int32_t blank_id = 1024;
    int32_t pred_embed_dim = 640;
    int32_t pred_hidden = 640;
    int32_t pred_num_layers = 2;
    int32_t joint_dim = 640;
    int32_t max_symbols_per_step = 10;
    // Frames per duration class; non-empty means TDT.
    std::vector<int32_t> durations;
};

class KORVEL_API RnntStreamState {
  public:
    virtual ~RnntStreamState() = default;
};

// One step of several streams decoded together: first the predictor of every stream that emitted (reading
// its bank, writing the other), then the joint of every row, each a frame of one stream against that
// stream's predictor output with an optional logit bias (vocabulary long).
struct RnntLockstepPredict {
    RnntStreamState* state = nullptr;
    int token = 0;
    int bank = 0;
};
struct RnntLockstepRow {
    RnntStreamState* state = nullptr;
    const float* enc = nullptr;   // joint width
    const float* bias = nullptr;  // or null
};

class KORVEL_API RnntEngine {
  public:
    virtual ~RnntEngine() = default;

    virtual const RnntConfig& rnnt_config() const = 0;
    virtual const std::vector<std::string>& vocab() const = 0;
    virtual std::unique_ptr<RnntStreamState> make_rnnt_stream_state() = 0;
    virtual void begin_decode_step() = 0;
    virtual void end_decode_step() = 0;
    virtual void predict_rnnt(RnntStreamState& state, int token, int bank) = 0;
    virtual void joint_argmax(RnntStreamState& state, const float* enc, int width, int frames, int* ids_out,
                              const float* logit_bias) = 0;
    virtual void joint_argmax_device(RnntStreamState& state, const ggml_runtime::DeviceTensor& enc,
                                     int frame_offset, int width, int frames, int* ids_out,
                                     const float* logit_bias) = 0;
    virtual void predict_and_joint_rnnt_argmax_device(RnntStreamState& state, int token, int bank,
                                                      const ggml_runtime::DeviceTensor& enc, int frame_offset,
                                                      int width, int frames, int* ids_out,
                                                      const float* logit_bias) = 0;
    virtual void joint_tdt_argmax(RnntStreamState& state, const float* enc, int width, int frames,
                                  int* tokens_out, int* duration_indices_out) = 0;
    virtual void predict_and_joint_tdt_argmax(RnntStreamState& state, int token, int bank,
                                              const float* enc_row, int width, int* token_out,
                                              int* duration_index_out) = 0;
    virtual std::vector<int> encode_phrase(const std::string& phrase) const = 0;
    // ids_out gets one argmax per row. This form makes one call per predictor step and per row; a model
    // runs the whole step as one graph.
    virtual void lockstep_step(const std::vector<RnntLockstepPredict>& predicts,
                               const std::vector<RnntLockstepRow>& rows, int* ids_out) {
        for (const RnntLockstepPredict& p : predicts) predict_rnnt(*p.state, p.token, p.bank);
        const int width = rnnt_config().joint_dim;
        for (size_t i = 0; i < rows.size(); ++i) joint_argmax(*rows[i].state, rows[i].enc, width, 1, ids_out + i, rows[i].bias);
    }
};

}  // namespace korvel::asr
