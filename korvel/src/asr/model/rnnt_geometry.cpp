#include "asr/model/rnnt_geometry.h"

#include <string>

#include "asr/model/model_geometry.h"

namespace korvel::asr {

RnntConfig read_rnnt_config(const ggml_runtime::GGUFLoader& l, const EncoderConfig& encoder) {
    const std::string p = "asr.rnnt.";
    RnntConfig c;
    c.enc_dim = encoder.d_model;
    c.vocab_size = read_u32_as_int(l, p + "vocab_size", 1025);
    c.blank_id = read_u32_as_int(l, p + "blank_id", 1024);
    c.pred_embed_dim = read_u32_as_int(l, p + "pred_embed_dim", 640);
    c.pred_hidden = read_u32_as_int(l, p + "pred_hidden", 640);
    c.pred_num_layers = read_u32_as_int(l, p + "pred_num_layers", 2);
    c.joint_dim = read_u32_as_int(l, p + "joint_dim", 640);
    c.max_symbols_per_step = read_u32_as_int(l, p + "max_symbols_per_step", 10);
    c.durations = l.get_i32_array("asr.tdt.durations");

    // A class count below 2 leaves no token beside the blank.
    if (c.vocab_size < 2) throw_invalid_geometry(p + "vocab_size", std::to_string(c.vocab_size));
    if (c.blank_id < 0 || c.blank_id >= c.vocab_size)
        throw_invalid_geometry(p + "blank_id", std::to_string(c.blank_id));
    auto at_least_one = [&](const char* key, int32_t v) {
        if (v < 1) throw_invalid_geometry(p + key, std::to_string(v));
    };
    at_least_one("pred_embed_dim", c.pred_embed_dim);
    at_least_one("pred_hidden", c.pred_hidden);
    at_least_one("pred_num_layers", c.pred_num_layers);
    at_least_one("joint_dim", c.joint_dim);
    // 0 would make the TDT decoder skip every frame without emitting.
    at_least_one("max_symbols_per_step", c.max_symbols_per_step);
    for (int32_t d : c.durations) {
        // A negative jump would keep the TDT decoder from ever reaching the end of a chunk.
        if (d < 0) throw_invalid_geometry("asr.tdt.durations", std::to_string(d));
    }
    return c;
}

}  // namespace korvel::asr
