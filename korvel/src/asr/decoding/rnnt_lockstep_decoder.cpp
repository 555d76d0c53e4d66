#include "asr/decoding/rnnt_lockstep_decoder.h"

#include <stdexcept>

namespace korvel::asr {

namespace {

struct Live {
    RnntLockstepChunk* chunk = nullptr;
    RnntGreedyDecoder::Pass pass;
    size_t first_row = 0;  // of the pass's rows in the step; boosted rows follow the plain ones
};

}  // namespace

void decode_lockstep(RnntEngine& engine, std::vector<RnntLockstepChunk>& chunks) {
    const int width = engine.rnnt_config().joint_dim;
    std::vector<Live> live;
    for (RnntLockstepChunk& c : chunks) {
        if (c.decoder == nullptr) throw std::invalid_argument("decode_lockstep: a chunk without a decoder");
        c.tokens.clear();
        c.decoder->begin_chunk(width, c.frames, c.first_frame);
        live.push_back({&c, {}, 0});
    }
    std::vector<RnntLockstepPredict> predicts;
    std::vector<RnntLockstepRow> rows;
    std::vector<int> ids;
    while (!live.empty()) {
        predicts.clear();
        rows.clear();
        size_t kept = 0;
        for (Live& l : live) {
            if (!l.chunk->decoder->next_pass(l.pass)) continue;
            const RnntGreedyDecoder::Pass& p = l.pass;
            RnntStreamState* state = &l.chunk->decoder->stream_state();
            if (p.predict) predicts.push_back({state, p.token, p.bank});
            l.first_row = rows.size();
            auto add_rows = [&](const float* bias) {
                for (int f = 0; f < p.frames; ++f)
                    rows.push_back({state, l.chunk->enc + size_t(p.first + f) * size_t(width), bias});
            };
            add_rows(p.bias);
            if (p.boost_bias != nullptr) add_rows(p.boost_bias);
            live[kept++] = l;
        }
        live.resize(kept);
        if (live.empty()) break;
        ids.assign(rows.size(), 0);
        engine.lockstep_step(predicts, rows, ids.data());
        kept = 0;
        for (Live& l : live) {
            RnntGreedyDecoder& d = *l.chunk->decoder;
            const RnntGreedyDecoder::Pass& p = l.pass;
            if (p.predict) d.predicted();
            d.count_joint(p.frames);
            const int* plain = ids.data() + l.first_row;
            const int* boosted = nullptr;
            if (p.boost_bias != nullptr) {
                d.count_joint(p.frames);
                boosted = plain + p.frames;
            }
            if (d.finish_pass(plain, boosted)) live[kept++] = l;
        }
        live.resize(kept);
    }
    for (RnntLockstepChunk& c : chunks) c.tokens = c.decoder->take_chunk_tokens();
}

}  // namespace korvel::asr
