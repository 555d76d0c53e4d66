// ctest-label: asr
// Greedy RNN-T decoding of a cohort's chunks in lockstep, one decoder-session graph per step: every
// stream's tokens, word timings and counts equal the same chunks decoded alone through the scheduler's
// per-stream calls, for cohorts of several sizes whose streams sit in different predictor banks, join
// late and finalise with the punctuation bias; and the step's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "TransducerModel.h"
#include "asr/decoding/rnnt_greedy_decoder.h"
#include "asr/decoding/rnnt_lockstep_decoder.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_decoder_scheduler.h"
#include "asr/model/rnnt_model.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::RnntGreedyDecoder;
using korvel::asr::RnntModel;

// A transducer whose pieces hold the sentence ends the punctuation bias raises.
std::string punctuated_model(const ModelDir& dir) {
    return dir.transducer_model("rnnt-punct.gguf", {}, false, {}, [](auto& recipe, auto&) {
        recipe.tokenizer.pieces[3] = ".";
        recipe.tokenizer.pieces[7] = "?";
    });
}

struct Outcome {
    std::vector<std::vector<int>> chunks;
    std::vector<std::pair<int64_t, int64_t>> words;
    std::vector<uint64_t> counts;
    bool operator==(const Outcome& o) const { return chunks == o.chunks && words == o.words && counts == o.counts; }
};

Outcome outcome_of(const RnntGreedyDecoder& d, std::vector<std::vector<int>> chunks) {
    Outcome o;
    o.chunks = std::move(chunks);
    for (const auto& w : d.word_timings()) o.words.emplace_back(w.start_frame, w.end_frame);
    const auto& s = d.stats();
    o.counts = {s.predictor_steps, s.joint_calls, s.joint_frames, s.frames_received, s.tokens_emitted};
    return o;
}

// Stream i's chunk r: frames of joint width, loud enough that the joint emits several symbols on some
// frames and none on others; stream i sits out the rounds where (i + r) % 5 == 0 and finalises the last.
struct Plan {
    int streams = 0, rounds = 5, frames = 7, width = 0;
    std::vector<float> chunk(int i, int r) const {
        std::mt19937 rng(uint32_t(1000 * i + r + 1));
        std::normal_distribution<float> n(0.0f, 1.0f);
        std::vector<float> v(size_t(frames) * size_t(width));
        for (float& x : v) x = n(rng);
        return v;
    }
    bool sits_out(int i, int r) const { return (i + r) % 5 == 0; }
    bool finalising(int r) const { return r == rounds - 1; }
};

std::vector<Outcome> decode_alone(RnntModel& m, const Plan& p) {
    std::vector<Outcome> out;
    korvel::asr::AsrRequestOptions options;
    options.enable_word_time_offsets = true;
    for (int i = 0; i < p.streams; ++i) {
        RnntGreedyDecoder d(&m, {});
        d.set_request_options(options);
        std::vector<std::vector<int>> chunks;
        long long at = 0;
        for (int r = 0; r < p.rounds; ++r) {
            if (p.sits_out(i, r)) continue;
            d.set_finalizing(p.finalising(r));
            const std::vector<float> enc = p.chunk(i, r);
            chunks.push_back(d.step(enc.data(), p.width, p.frames, at));
            at += p.frames;
        }
        d.finalize();
        out.push_back(outcome_of(d, std::move(chunks)));
    }
    return out;
}

std::vector<Outcome> decode_together(RnntModel& m, const Plan& p) {
    korvel::asr::AsrRequestOptions options;
    options.enable_word_time_offsets = true;
    std::vector<std::unique_ptr<RnntGreedyDecoder>> decoders;
    std::vector<std::vector<std::vector<int>>> chunks(size_t(p.streams));
    std::vector<long long> at(size_t(p.streams), 0);
    for (int i = 0; i < p.streams; ++i) {
        decoders.push_back(std::make_unique<RnntGreedyDecoder>(&m, korvel::asr::DecoderConfig{}));
        decoders.back()->set_request_options(options);
    }
    for (int r = 0; r < p.rounds; ++r) {
        std::vector<std::vector<float>> encs;
        std::vector<korvel::asr::RnntLockstepChunk> cohort;
        std::vector<int> members;
        for (int i = 0; i < p.streams; ++i) {
            if (p.sits_out(i, r)) continue;
            encs.push_back(p.chunk(i, r));
            members.push_back(i);
        }
        for (size_t k = 0; k < members.size(); ++k) {
            const int i = members[k];
            decoders[size_t(i)]->set_finalizing(p.finalising(r));
            korvel::asr::RnntLockstepChunk c;
            c.decoder = decoders[size_t(i)].get();
            c.enc = encs[k].data();
            c.frames = p.frames;
            c.first_frame = at[size_t(i)];
            cohort.push_back(std::move(c));
        }
        korvel::asr::decode_lockstep(m, cohort);
        for (size_t k = 0; k < members.size(); ++k) {
            chunks[size_t(members[k])].push_back(cohort[k].tokens);
            at[size_t(members[k])] += p.frames;
        }
    }
    std::vector<Outcome> out;
    for (int i = 0; i < p.streams; ++i) {
        decoders[size_t(i)]->finalize();
        out.push_back(outcome_of(*decoders[size_t(i)], std::move(chunks[size_t(i)])));
    }
    return out;
}

TEST(LockstepDecode, EveryStreamOfACohortDecodesAsItDoesAlone) {
    ModelDir dir;
    const std::string path = punctuated_model(dir);
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    BatchingConfig off;
    off.stream_slots = 33;
    auto alone = load_rnnt(backend, path, off);
    BatchingConfig on;
    on.enabled = true;
    on.max_batch = 16;
    on.max_wait_us = 2000;
    on.queue_capacity = 64;
    on.stream_slots = 33;
    auto together = load_rnnt(backend, path, on);
    for (int streams : {1, 3, 16, 33}) {
        Plan p;
        p.streams = streams;
        p.width = alone->rnnt_config().joint_dim;
        const std::vector<Outcome> want = decode_alone(*alone, p);
        const std::vector<Outcome> got = decode_together(*together, p);
        uint64_t emitted = 0;
        for (int i = 0; i < streams; ++i) {
            EXPECT_EQ(got[size_t(i)], want[size_t(i)]) << "stream " << i << " of " << streams;
            emitted += want[size_t(i)].counts[4];
        }
        EXPECT_GT(emitted, uint64_t(streams)) << streams;  // the chunks are not all blank
    }
    // One graph a step: the joint rows of a step cover every stream still decoding.
    EXPECT_GT(together->joint_batch_metrics().max_batch_size, 33u * 2u);
}

TEST(LockstepDecode, AStepRefusesForeignStatesRepeatedStreamsAndMissingRows) {
    ModelDir dir;
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    BatchingConfig b;
    b.stream_slots = 2;
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", b);
    auto other = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", b);
    auto tdt = load_rnnt(backend, kGeneratedModels + "/tdt.gguf", b);
    auto own = m->make_rnnt_stream_state();
    auto foreign = other->make_rnnt_stream_state();
    const std::vector<float> enc(size_t(m->rnnt_config().joint_dim), 0.5f);
    int ids[2] = {0, 0};
    auto text = [&](RnntModel& model, std::vector<korvel::asr::RnntLockstepPredict> predicts,
                    std::vector<korvel::asr::RnntLockstepRow> rows) -> std::string {
        try {
            model.lockstep_step(predicts, rows, ids);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    struct Case {
        std::vector<korvel::asr::RnntLockstepPredict> predicts;
        std::vector<korvel::asr::RnntLockstepRow> rows;
        std::string error;
    };
    const std::vector<Case> cases{
        {{{foreign.get(), 1, 0}}, {{own.get(), enc.data(), nullptr}}, "lockstep_step: stream state belongs to another engine"},
        {{}, {{foreign.get(), enc.data(), nullptr}}, "lockstep_step: stream state belongs to another engine"},
        {{{own.get(), 1, 2}}, {{own.get(), enc.data(), nullptr}}, "lockstep_step: active bank must be 0 or 1"},
        {{{own.get(), 1, 0}, {own.get(), 2, 0}}, {{own.get(), enc.data(), nullptr}},
         "lockstep_step: one stream's predictor twice in a step"},
        {{{own.get(), 1, 0}}, {}, "lockstep_step: a step without joint rows"},
        {{}, {{own.get(), nullptr, nullptr}}, "lockstep_step: a joint row without encoder frames"},
        {{{own.get(), 1, 0}}, {{own.get(), enc.data(), nullptr}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text(*m, c.predicts, c.rows), c.error);
    EXPECT_EQ(text(*tdt, {}, {{own.get(), enc.data(), nullptr}}), "lockstep_step called for a TDT model");
}

}  // namespace
}  // namespace korvel_test
