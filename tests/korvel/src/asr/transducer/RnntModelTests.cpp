// ctest-label: asr
// The transducer model: loading RNN-T and TDT files, the transducer geometry checks, prompts, the
// offline path and its batching, the predictor-state slot arena and the decode-step cohort gate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "TransducerModel.h"
#include "asr/decoding/rnnt_greedy_decoder.h"
#include "asr/decoding/tdt_greedy_decoder.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_decoder_scheduler.h"
#include "asr/model/rnnt_decoder_stages.h"
#include "asr/model/rnnt_model.h"
#include "asr/model/rnnt_offline_path.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::RnntModel;

std::vector<float> mel_frames(int frames, int bins, int seed) {
    std::vector<float> m(size_t(frames) * bins);
    for (size_t i = 0; i < m.size(); ++i) m[i] = std::sin(0.37f * float(i) + float(seed));
    return m;
}

std::string load_error(const std::string& path) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    try {
        AsrModel::load(backend, path, {});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

BatchingConfig batching_on(int max_batch, int wait_us, int slots) {
    BatchingConfig b;
    b.enabled = true;
    b.max_batch = max_batch;
    b.max_wait_us = wait_us;
    b.queue_capacity = 64;
    b.stream_slots = slots;
    return b;
}

TEST(RnntModel, GeneratedRnntAndTdtFilesLoadWithTheirHeads) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto rnnt = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf");
    EXPECT_EQ(rnnt->head_kind(), 1);
    EXPECT_TRUE(rnnt->rnnt_config().durations.empty());
    EXPECT_NE(dynamic_cast<korvel::asr::RnntGreedyDecoder*>(rnnt->make_transducer_decoder({}).get()), nullptr);
    auto labels = rnnt->diagnostic_sessions();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](auto& d) { return d.label == "RNNT decoder stages"; }));

    auto tdt = load_rnnt(backend, kGeneratedModels + "/tdt.gguf");
    EXPECT_EQ(tdt->head_kind(), 2);
    EXPECT_EQ(tdt->rnnt_config().durations, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_NE(dynamic_cast<korvel::asr::TdtGreedyDecoder*>(tdt->make_transducer_decoder({}).get()), nullptr);
    labels = tdt->diagnostic_sessions();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](auto& d) { return d.label == "TDT decoder stages"; }));
    EXPECT_FALSE(std::any_of(labels.begin(), labels.end(),
                             [](auto& d) { return d.label == "offline transducer encoder"; }));
    EXPECT_THROW(tdt->make_cache_state(), std::runtime_error);
    for (const std::string f : {"rnnt-cache.gguf", "rnnt-prompt.gguf"}) {
        auto m = load_rnnt(backend, kGeneratedModels + "/" + f);
        EXPECT_TRUE(m->supports_cache_aware()) << f;
    }
}

TEST(RnntModel, RefusesEachInvalidTransducerKeyWithItsGeometryText) {
    ModelDir dir;
    struct Row {
        const char* key;
        uint32_t value;
        const char* text;
    };
    const Row rows[] = {
        {"asr.rnnt.vocab_size", 1, "invalid model geometry: asr.rnnt.vocab_size=1"},
        {"asr.rnnt.blank_id", 13, "invalid model geometry: asr.rnnt.blank_id=13"},
        {"asr.rnnt.blank_id", 3000000000u, "invalid model geometry: asr.rnnt.blank_id=3000000000"},
        {"asr.rnnt.pred_embed_dim", 0, "invalid model geometry: asr.rnnt.pred_embed_dim=0"},
        {"asr.rnnt.pred_hidden", 0, "invalid model geometry: asr.rnnt.pred_hidden=0"},
        {"asr.rnnt.pred_num_layers", 0, "invalid model geometry: asr.rnnt.pred_num_layers=0"},
        {"asr.rnnt.joint_dim", 0, "invalid model geometry: asr.rnnt.joint_dim=0"},
        {"asr.rnnt.max_symbols_per_step", 0, "invalid model geometry: asr.rnnt.max_symbols_per_step=0"},
    };
    int i = 0;
    for (const Row& r : rows) {
        const std::string path = dir.transducer_model("key" + std::to_string(i++) + ".gguf", {}, false, {}, {},
                                                      [&](auto& w) { w.set_u32(r.key, r.value); });
        EXPECT_EQ(load_error(path), r.text) << r.key;
    }
    const std::string negative = dir.transducer_model("negative.gguf", {0, 1, 2}, false, {}, {}, [](auto& w) {
        w.set_i32_array("asr.tdt.durations", {0, -2, 1});
    });
    EXPECT_EQ(load_error(negative), "invalid model geometry: asr.tdt.durations=-2");
}

TEST(RnntModel, RefusesAVocabularyThatDoesNotMatchTheClassesNamingTheKey) {
    // The generated transducer has 12 pieces and 13 classes, the last one the blank.
    ModelDir dir;
    using Writer = korvel::testmodels::GgufModelWriter;
    struct Row {
        const char* file;
        std::function<void(Writer&)> rekey;
        const char* text;
    };
    const Row rows[] = {
        {"short.gguf",
         [](Writer& w) {
             w.set_str_array("asr.tokenizer.vocab", {"a", "b"});
         },
         "vocabulary asr.tokenizer.vocab has 2 pieces for 12 classes of the head"},
        {"long.gguf",
         [](Writer& w) { w.set_str_array("asr.tokenizer.vocab", std::vector<std::string>(13, "x")); },
         "vocabulary asr.tokenizer.vocab has 13 pieces for 12 classes of the head"},
        {"more-classes.gguf",
         [](Writer& w) {
             w.set_u32("asr.rnnt.vocab_size", 20);
             w.set_u32("asr.rnnt.blank_id", 19);
         },
         "vocabulary asr.tokenizer.vocab has 12 pieces for 19 classes of the head"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(load_error(dir.transducer_model(r.file, {}, false, {}, {}, r.rekey)), r.text) << r.file;
        EXPECT_EQ(
            load_error(dir.transducer_model(std::string("tdt-") + r.file, {0, 1, 2}, false, {}, {}, r.rekey)),
            r.text)
            << "tdt-" << r.file;
    }
}

TEST(RnntModel, PromptDictionaryResolvesLanguages) {
    ModelDir dir;
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    {
        auto m = load_rnnt(backend, dir.transducer_model("auto.gguf", {}, false, {"en-US:0", "de-DE:1", "auto:2"}));
        EXPECT_TRUE(m->has_prompt());
        EXPECT_EQ(m->prompt_index_for_lang("de-DE"), 1);
        EXPECT_EQ(m->prompt_index_for_lang("fr-FR"), 2);
        EXPECT_EQ(m->prompt_index_for_lang("de-de"), 2);  // exact match only
        EXPECT_EQ(m->prompt_languages(), (std::vector<std::string>{"auto", "de-DE", "en-US"}));
    }
    {
        auto m = load_rnnt(backend, kGeneratedModels + "/rnnt-prompt.gguf");
        EXPECT_EQ(m->prompt_index_for_lang("fr-FR"), 2);
        EXPECT_EQ(m->prompt_index_for_lang("it-IT"), -1);  // no "auto" entry
        EXPECT_EQ(m->num_prompts(), 4);
    }
    {
        // Names may hold colons; entries without a colon, or whose index is not a plain decimal, are skipped.
        auto m = load_rnnt(backend, dir.transducer_model("odd.gguf", {}, false,
                                                         {"zh:Hant:5", "nocolon", "de-DE:x", "en:", "pt:3", "a:1"}));
        EXPECT_EQ(m->prompt_index_for_lang("zh:Hant"), 5);
        EXPECT_EQ(m->prompt_index_for_lang("de-DE"), -1);
        EXPECT_EQ(m->prompt_languages(), (std::vector<std::string>{"a", "pt", "zh:Hant"}));
    }
    {
        auto m = load_rnnt(backend, dir.transducer_model("zero.gguf", {}, false, {"en-US:0", "de-DE:1"}, {},
                                                         [](auto& w) { w.set_u32("asr.rnnt.num_prompts", 0); }));
        EXPECT_FALSE(m->has_prompt());
        EXPECT_EQ(m->prompt_index_for_lang("en-US"), -1);
        EXPECT_EQ(m->prompt_languages(), (std::vector<std::string>{"de-DE", "en-US"}));
    }
}

TEST(RnntModel, EncodedLengthFollowsTheConvolutionContext) {
    using B = RnntModel::OfflineEncoderBatcher;
    EXPECT_EQ(B::encoded_length(100, 8, false), 13);
    EXPECT_EQ(B::encoded_length(100, 8, true), 14);
    EXPECT_EQ(B::encoded_length(100, 4, false), 25);
}

TEST(RnntModel, OfflineEncodingGivesJointProjectedFramesAndNothingForTooLittleAudio) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf");
    std::vector<float> enc{1.0f};
    int frames = -1;
    // No mel frame: the encoder does not run (the front end pads even empty audio to one frame).
    m->infer_offline_from_mel(nullptr, 0, enc, frames, -1);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(enc.empty());
    const int bins = m->encoder_config().feat_in;
    m->infer_offline_from_mel(mel_frames(100, bins, 1).data(), 100, enc, frames, -1);
    EXPECT_EQ(frames, 13);
    EXPECT_EQ(enc.size(), size_t(13) * m->rnnt_config().joint_dim);
    auto labels = m->diagnostic_sessions();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](auto& d) { return d.label == "offline transducer encoder"; }));
}

TEST(RnntModel, OfflineBatchesOnlyEqualLengthsAndBatchedEqualsAlone) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    // A long wait and a cohort target of 2: a batch forms only when two requests of one length meet.
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", batching_on(4, 200000, 4));
    const int bins = m->encoder_config().feat_in;
    const auto a = mel_frames(100, bins, 1), b = mel_frames(100, bins, 2), c = mel_frames(101, bins, 3);
    auto run = [&](const std::vector<float>& mel, int frames, int target) {
        korvel::asr::set_batch_cohort_target(target);
        std::vector<float> enc;
        int n = 0;
        m->infer_offline_from_mel(mel.data(), frames, enc, n, -1);
        return enc;
    };
    const auto alone_a = run(a, 100, 1), alone_b = run(b, 100, 1);
    const uint64_t before = m->offline_encoder_batch_metrics().batches;
    auto fa = std::async(std::launch::async, [&] { return run(a, 100, 2); });
    auto fb = std::async(std::launch::async, [&] { return run(b, 100, 2); });
    const auto ga = fa.get(), gb = fb.get();
    auto metrics = m->offline_encoder_batch_metrics();
    EXPECT_EQ(metrics.batches - before, 1u);
    EXPECT_EQ(metrics.max_batch_size, 2u);
    ASSERT_EQ(ga.size(), alone_a.size());
    for (size_t i = 0; i < ga.size(); ++i) {
        EXPECT_NEAR(ga[i], alone_a[i], 1e-4f);
        EXPECT_NEAR(gb[i], alone_b[i], 1e-4f);
    }
    // 100 and 101 frames never share a batch, so both wait out the deadline alone.
    const uint64_t before2 = m->offline_encoder_batch_metrics().batches;
    auto f1 = std::async(std::launch::async, [&] { return run(a, 100, 2); });
    auto f2 = std::async(std::launch::async, [&] { return run(c, 101, 2); });
    f1.get();
    f2.get();
    metrics = m->offline_encoder_batch_metrics();
    EXPECT_EQ(metrics.batches - before2, 2u);
    EXPECT_EQ(metrics.max_batch_size, 2u);
    korvel::asr::set_batch_cohort_target(0);
}

TEST(RnntModel, OfflineBatchWithAShortRequestFailsAsAWhole) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf");
    m->ensure_offline_path();
    RnntModel::OfflineEncoderBatcher batcher(m.get(), {});
    const int bins = m->encoder_config().feat_in;
    std::vector<RnntModel::OfflineEncoderBatcher::Request> requests(2);
    requests[0].features = mel_frames(100, bins, 1);
    requests[1].features = mel_frames(100, bins, 2);
    requests[1].features.pop_back();
    try {
        batcher.execute(100, requests);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "offline transducer feature shape mismatch");
    }
}

TEST(RnntModel, PromptOutsideTheTableLeavesThePromptRowsZero) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt-prompt.gguf");
    const int bins = m->encoder_config().feat_in;
    const auto mel = mel_frames(100, bins, 4);
    auto enc = [&](int prompt) {
        std::vector<float> out;
        int n = 0;
        m->infer_offline_from_mel(mel.data(), 100, out, n, prompt);
        return out;
    };
    const auto none = enc(-1), beyond = enc(m->num_prompts()), de = enc(1), fr = enc(2);
    EXPECT_EQ(none, beyond);
    EXPECT_NE(none, de);
    EXPECT_NE(de, fr);
    // A model without prompts ignores the index: its graph has the single input "input.features".
    auto plain = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf");
    std::vector<float> p1, p2;
    int n = 0;
    plain->infer_offline_from_mel(mel.data(), 100, p1, n, -1);
    plain->infer_offline_from_mel(mel.data(), 100, p2, n, 2);
    EXPECT_EQ(p1, p2);
}

TEST(RnntModel, ThirdStreamWaitsForAFreedSlotAndGetsItWithTheResetFlag) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", batching_on(4, 0, 2));
    auto s0 = m->make_rnnt_stream_state();
    auto s1 = m->make_rnnt_stream_state();
    auto& st0 = dynamic_cast<RnntModel::RnntDecoderState&>(*s0);
    EXPECT_EQ(st0.slot(), 0);
    EXPECT_FALSE(st0.needs_reset());  // a fresh arena is zero
    std::atomic<bool> got{false};
    auto third = std::async(std::launch::async, [&] {
        auto s = m->make_rnnt_stream_state();
        got = true;
        return s;
    });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(got);
    s1.reset();
    auto s2 = third.get();
    auto& st2 = dynamic_cast<RnntModel::RnntDecoderState&>(*s2);
    EXPECT_EQ(st2.slot(), 1);
    EXPECT_TRUE(st2.needs_reset());

    m->set_slot_wait_for_testing(std::chrono::milliseconds(20));
    try {
        m->make_rnnt_stream_state();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RnntModel: predictor-state arena is full");
    }
    for (int bad : {-1, 2}) {
        EXPECT_THROW(m->zero_decoder_slot(bad), std::invalid_argument);
        EXPECT_THROW(m->release_decoder_slot(bad), std::invalid_argument);
    }
    EXPECT_THROW(m->zero_decoder_slots({0, 5}), std::invalid_argument);
}

TEST(RnntModel, ZeroDecoderSlotsClearsExactlyTheNamedRowsOfEveryStateTensor) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", batching_on(4, 0, 8));
    std::vector<std::string> names;
    for (int bank = 0; bank < 2; ++bank)
        for (int l = 0; l < m->rnnt_config().pred_num_layers; ++l) {
            names.push_back(RnntModel::RnntDecoderStages::h_name(bank, l));
            names.push_back(RnntModel::RnntDecoderStages::c_name(bank, l));
        }
    names.push_back(RnntModel::RnntDecoderStages::kPredProjection);
    for (const auto& n : names) {
        ggml_tensor* t = m->decoder_session().weights->get_tensor_by_name(n).tensor;
        std::vector<float> ones(size_t(ggml_nelements(t)), 1.0f);
        ggml_backend_tensor_set(t, ones.data(), 0, ggml_nbytes(t));
    }
    m->zero_decoder_slots({3, 1, 2, 2, 7});
    for (const auto& n : names) {
        ggml_tensor* t = m->decoder_session().weights->get_tensor_by_name(n).tensor;
        std::vector<float> v(size_t(ggml_nelements(t)));
        ggml_backend_tensor_get(t, v.data(), 0, ggml_nbytes(t));
        for (int row = 0; row < 8; ++row) {
            const bool cleared = row == 1 || row == 2 || row == 3 || row == 7;
            for (int64_t i = 0; i < t->ne[0]; ++i)
                ASSERT_EQ(v[size_t(row * t->ne[0] + i)], cleared ? 0.0f : 1.0f) << n << " row " << row;
        }
    }
}

TEST(RnntModel, EngineCallsCheckStateBankAndWidthBeforeAnyWork) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto rnnt = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf");
    auto tdt = load_rnnt(backend, kGeneratedModels + "/tdt.gguf");
    auto own = rnnt->make_rnnt_stream_state();
    auto other = tdt->make_rnnt_stream_state();
    korvel::asr::RnntStreamState bare;
    const int d = rnnt->rnnt_config().joint_dim;
    std::vector<float> enc(size_t(4) * d, 0.1f);
    int ids[4], dur[4];
    auto text = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(text([&] { rnnt->predict_rnnt(*other, 1, 0); }), "predict_rnnt: stream state belongs to another engine");
    EXPECT_EQ(text([&] { rnnt->predict_rnnt(bare, 1, 0); }), "predict_rnnt: stream state belongs to another engine");
    EXPECT_EQ(text([&] { rnnt->predict_rnnt(*own, 1, 2); }), "predict_rnnt: active bank must be 0 or 1");
    EXPECT_EQ(text([&] { rnnt->joint_argmax(*own, enc.data(), d + 1, 2, ids, nullptr); }),
              "joint_argmax: invalid projected encoder shape");
    EXPECT_EQ(text([&] { rnnt->joint_argmax(*own, enc.data(), d, 0, ids, nullptr); }),
              "joint_argmax: invalid projected encoder shape");
    // The model check comes first, even for a foreign state.
    EXPECT_EQ(text([&] { rnnt->joint_tdt_argmax(*other, enc.data(), d, 1, ids, dur); }),
              "joint_tdt_argmax called for a non-TDT model");
    EXPECT_EQ(text([&] { rnnt->predict_and_joint_tdt_argmax(*own, 1, 0, enc.data(), d, ids, dur); }),
              "fused TDT decoder stage called for a non-TDT model");
    EXPECT_EQ(text([&] { tdt->predict_and_joint_tdt_argmax(*own, 1, 0, enc.data(), d, ids, dur); }),
              "fused TDT stream state belongs to another engine");
    EXPECT_EQ(text([&] { tdt->predict_and_joint_tdt_argmax(*other, 1, 0, enc.data(), d + 1, ids, dur); }),
              "fused TDT joint received an invalid encoder width");
    EXPECT_EQ(text([&] { tdt->predict_and_joint_tdt_argmax(*other, 1, -1, enc.data(), d, ids, dur); }),
              "fused TDT active bank must be 0 or 1");
    ggml_runtime::DeviceTensor none;
    EXPECT_EQ(text([&] { rnnt->joint_argmax_device(*own, none, 0, d, 2, ids, nullptr); }),
              "joint_argmax_device: invalid projected encoder input");
    EXPECT_EQ(rnnt->decoder_batchers().predictor_counters().v[0].load(), 0u);  // nothing ran
    EXPECT_EQ(text([&] { tdt->predict_and_joint_tdt_argmax(*other, 1, 0, enc.data(), d, ids, dur); }), "");
    EXPECT_GE(dur[0], 0);
    EXPECT_LT(dur[0], 5);
}

TEST(RnntModel, CacheAwarePromptOutsideTheTableEncodesWithoutAPrompt) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load_rnnt(backend, kGeneratedModels + "/rnnt-prompt.gguf", batching_on(1, 0, 3));
    const int c = m->cache_chunk_frames(), frames = 9 + c * m->encoder_config().subsampling_factor;
    const auto mel = mel_frames(frames, m->encoder_config().feat_in, 5);
    const std::vector<float> mask(size_t(m->encoder_config().train_left_ctx + c), 0.0f);
    auto first_chunk = [&](int prompt) {
        auto st = m->make_cache_state();
        std::vector<float> out;
        int n = 0;
        m->encode_cache_aware(st, mel.data(), frames, mask.data(), int(mask.size()), out, n, prompt, nullptr);
        return out;
    };
    const auto none = first_chunk(-1), beyond = first_chunk(m->num_prompts()), de = first_chunk(1);
    EXPECT_EQ(none, beyond);
    EXPECT_NE(none, de);
}

TEST(RnntModel, CohortGateReleasesOnTheTargetArrivalOrAtTheDeadline) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    {
        // A deadline far beyond the test: only the third arrival can release the cohort.
        auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", batching_on(8, 600000000, 4));
        std::atomic<int> entered{0};
        auto arrive = [&] {
            korvel::asr::set_batch_cohort_target(3);
            m->begin_decode_step();
            ++entered;
        };
        std::thread a(arrive), b(arrive);
        for (int i = 0; i < 200 && entered == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(entered, 0);
        std::thread c(arrive);
        a.join();
        b.join();
        c.join();
        EXPECT_EQ(entered, 3);
        EXPECT_EQ(m->active_decode_steps(), 3);
        for (int i = 0; i < 3; ++i) m->end_decode_step();
        EXPECT_EQ(m->active_decode_steps(), 0);
    }
    {
        auto m = load_rnnt(backend, kGeneratedModels + "/rnnt.gguf", batching_on(8, 5000, 4));
        auto arrive = [&] {
            korvel::asr::set_batch_cohort_target(3);
            m->begin_decode_step();
        };
        std::thread a(arrive), b(arrive);
        a.join();
        b.join();
        EXPECT_EQ(m->active_decode_steps(), 2);
    }
    korvel::asr::set_batch_cohort_target(0);
}

}  // namespace
}  // namespace korvel_test
