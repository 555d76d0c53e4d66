// RnntModel's lockstep step: the predictor of the streams that emitted and the joint over every row of
// a cohort's decode step, as one graph of the decoder session.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "asr/model/batch_buckets.h"
#include "asr/model/rnnt_decoder_scheduler.h"
#include "asr/model/rnnt_model.h"
#include "asr/model/rnnt_offline_path.h"

namespace korvel::asr {

using namespace ggml_runtime;

void RnntModel::lockstep_step(const std::vector<RnntLockstepPredict>& predicts,
                              const std::vector<RnntLockstepRow>& rows, int* ids_out) {
    if (!cfg_.durations.empty()) throw std::runtime_error("lockstep_step called for a TDT model");
    if (rows.empty()) throw std::invalid_argument("lockstep_step: a step without joint rows");
    const int64_t start = RnntModel::DecoderBatchers::now_ns();
    auto state_of = [&](RnntStreamState* state) -> RnntDecoderState& {
        auto* s = dynamic_cast<RnntDecoderState*>(state);
        if (s == nullptr || s->model() != this || s->slot() < 0)
            throw std::invalid_argument("lockstep_step: stream state belongs to another engine");
        return *s;
    };
    const size_t np = predicts.size(), nr = rows.size();
    const size_t pp = np == 0 ? 0 : predictor_rows_bucket(np);
    if (pp > size_t(lockstep_scratch_)) throw std::invalid_argument("lockstep_step: more predictor rows than streams");
    std::vector<int32_t> tokens(pp), slots(pp), write[2] = {std::vector<int32_t>(pp), std::vector<int32_t>(pp)};
    std::vector<float> from[2] = {std::vector<float>(pp), std::vector<float>(pp)};
    std::vector<int> resets;
    for (size_t i = 0; i < pp; ++i) {
        // Padded rows step scratch rows of their own, read from and written to both banks.
        const int32_t scratch = int32_t(lockstep_base_ + int(i));
        if (i >= np) {
            tokens[i] = tokens[0];
            slots[i] = write[0][i] = write[1][i] = scratch;
            from[0][i] = 1.0f;
            continue;
        }
        const RnntLockstepPredict& p = predicts[i];
        if (p.bank != 0 && p.bank != 1) throw std::invalid_argument("lockstep_step: active bank must be 0 or 1");
        RnntDecoderState& s = state_of(p.state);
        if (s.needs_reset()) {
            resets.push_back(s.slot());
            s.clear_needs_reset();
        }
        tokens[i] = p.token;
        slots[i] = s.slot();
        from[p.bank][i] = 1.0f;
        write[1 - p.bank][i] = s.slot();
        write[p.bank][i] = scratch;
    }
    // One slot twice would have set_rows write one state row with two values.
    std::vector<int32_t> seen(slots.begin(), slots.begin() + long(np));
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        throw std::invalid_argument("lockstep_step: one stream's predictor twice in a step");
    if (!resets.empty()) zero_decoder_slots(resets);

    const size_t d = size_t(cfg_.joint_dim), v = size_t(cfg_.vocab_size);
    const size_t pr = power_of_two_bucket(nr);
    std::vector<float> enc(pr * d, 0.0f);
    std::vector<int32_t> row_slots(pr), bias_rows(pr, 0);
    std::unordered_map<const float*, int32_t> bias_index;
    std::vector<const float*> biases{nullptr};
    for (size_t i = 0; i < nr; ++i) {
        const RnntLockstepRow& r = rows[i];
        if (r.enc == nullptr) throw std::invalid_argument("lockstep_step: a joint row without encoder frames");
        row_slots[i] = state_of(r.state).slot();
        std::memcpy(enc.data() + i * d, r.enc, d * sizeof(float));
        if (r.bias == nullptr) continue;
        auto [it, fresh] = bias_index.emplace(r.bias, int32_t(biases.size()));
        if (fresh) biases.push_back(r.bias);
        bias_rows[i] = it->second;
    }
    for (size_t i = nr; i < pr; ++i) row_slots[i] = row_slots[nr - 1];
    // A zero bias is no bias: z + 0 is z.
    const size_t k = power_of_two_bucket(biases.size());
    std::vector<float> table(k * v, 0.0f);
    for (size_t b = 1; b < biases.size(); ++b) std::memcpy(table.data() + b * v, biases[b], v * sizeof(float));

    std::vector<Session::Input> inputs;
    if (pp > 0) {
        inputs.push_back(host_input("rnnt.lockstep.tokens", GGML_TYPE_I32, tokens.data(), {int64_t(pp)}));
        inputs.push_back(host_input("rnnt.lockstep.slots", GGML_TYPE_I32, slots.data(), {int64_t(pp)}));
        inputs.push_back(host_input("rnnt.lockstep.from0", GGML_TYPE_F32, from[0].data(), {1, int64_t(pp)}));
        inputs.push_back(host_input("rnnt.lockstep.from1", GGML_TYPE_F32, from[1].data(), {1, int64_t(pp)}));
        inputs.push_back(host_input("rnnt.lockstep.write0", GGML_TYPE_I32, write[0].data(), {int64_t(pp)}));
        inputs.push_back(host_input("rnnt.lockstep.write1", GGML_TYPE_I32, write[1].data(), {int64_t(pp)}));
    }
    inputs.push_back(host_input("rnnt.lockstep.enc", GGML_TYPE_F32, enc.data(), {int64_t(d), int64_t(pr)}));
    inputs.push_back(host_input("rnnt.lockstep.row_slots", GGML_TYPE_I32, row_slots.data(), {int64_t(pr)}));
    inputs.push_back(host_input("rnnt.lockstep.bias", GGML_TYPE_F32, table.data(), {int64_t(v), int64_t(k)}));
    inputs.push_back(host_input("rnnt.lockstep.bias_rows", GGML_TYPE_I32, bias_rows.data(), {int64_t(pr)}));
    std::vector<int32_t> ids(pr);
    std::vector<Session::Output> outputs(1);
    outputs[0].index = 0;
    outputs[0].data = ids.data();
    outputs[0].capacity = ids.size() * sizeof(int32_t);
    decoder_session_->run(inputs, outputs);
    std::copy(ids.begin(), ids.begin() + long(nr), ids_out);
    const int64_t took = RnntModel::DecoderBatchers::now_ns() - start;
    if (np > 0) batchers_->record_lockstep(0, np, took);
    batchers_->record_lockstep(1, nr, took);
}

}  // namespace korvel::asr
