// ctest-label: asr
// The offline runner on a CTC model whose positional table covers only a few seconds: segments, the
// quiet-point cut, the padding bucket and the finalize rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "asr/model/asr_model.h"
#include "asr/recognizer/offline_position_limit.h"
#include "asr/recognizer/offline_runner.h"

namespace korvel::asr {

class OfflineRunnerTestAccess {
  public:
    static size_t max_samples(const OfflineRunner& r) { return r.max_offline_samples_(); }
    static size_t snap(const OfflineRunner& r, size_t end, size_t span) { return r.snap_to_quiet_(end, span); }
    static std::vector<std::pair<size_t, size_t>> segments(const OfflineRunner& r) { return r.offline_segments_(); }
    static size_t padded_size(OfflineRunner& r) {
        r.pad_audio_to_bucket_();
        return r.audio_.size();
    }
    static const float* audio_data(const OfflineRunner& r) { return r.audio_.data(); }
};

}  // namespace korvel::asr

namespace {

using namespace korvel::asr;
namespace tm = korvel::testmodels;
using Access = OfflineRunnerTestAccess;

// 64 positions: about 5.1 s of 16 kHz audio per encoder call.
struct ShortModel {
    ggml_runtime::BackendManager backend{ggml_runtime::Params{}};
    korvel_test::ModelDir dir;
    std::unique_ptr<AsrModel> asr = AsrModel::load(
        backend, dir.ctc_model("short.gguf", [](tm::AsrModelRecipe& r, tm::GgufModelWriter&) {
            r.encoder.pos_emb_max_len = 64;
        }),
        BatchingConfig{});
};

std::vector<float> noise(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.2f);
    std::vector<float> out(n);
    for (float& v : out) v = d(rng);
    return out;
}

RecognizerConfig with_bucket(int ms) {
    RecognizerConfig c;
    c.batching.offline_pad_bucket_ms = ms;
    return c;
}

TEST(OfflineRunner, AudioWithinTheLimitIsOneSegmentAndLongerAudioIsCut) {
    ShortModel m;
    {
        OfflineRunner r(m.asr.get(), RecognizerConfig{});
        const std::vector<float> a = noise(16000 * 4);
        r.feed_audio(a.data(), a.size());
        EXPECT_EQ(Access::segments(r), (std::vector<std::pair<size_t, size_t>>{{0, a.size()}}));
    }
    OfflineRunner r(m.asr.get(), RecognizerConfig{});
    const std::vector<float> a = noise(16000 * 17 + 333);
    r.feed_audio(a.data(), a.size());
    const size_t limit = Access::max_samples(r);
    EXPECT_FALSE(exceeds_offline_position_limit(*m.asr, limit, 16000));
    EXPECT_TRUE(exceeds_offline_position_limit(*m.asr, limit + 160, 16000));
    const auto segments = Access::segments(r);
    ASSERT_GT(segments.size(), 2u);
    size_t next = 0;
    for (const auto& [start, length] : segments) {
        EXPECT_EQ(start, next);
        EXPECT_LE(length, limit);
        EXPECT_GE(length, 1u);
        next = start + length;
    }
    EXPECT_EQ(next, a.size());

    AsrRequestOptions o;
    o.enable_word_time_offsets = true;
    r.set_request_options(o);
    const StreamingUpdate u = r.finalize();
    ASSERT_FALSE(u.words.empty());
    // Word frames run on across segments: the last word lies beyond the first segment's frames.
    const long long first_segment_frames = (long long)(segments[0].second / 1280);
    EXPECT_GT(u.words.back().end_frame, first_segment_frames);
    for (size_t i = 1; i < u.words.size(); ++i) EXPECT_GE(u.words[i].start_frame, u.words[i - 1].start_frame);
    EXPECT_FLOAT_EQ(u.end_time_s, float(a.size()) / 16000.0f);
}

TEST(OfflineRunner, CutFallsInTheQuietestWindowOfTheLastTenth) {
    ShortModel m;
    OfflineRunner r(m.asr.get(), RecognizerConfig{});
    std::vector<float> a = noise(16000 * 30, 4);
    for (size_t i = 454400; i < 456000; ++i) a[i] = 0.0f;  // 28.40 .. 28.50 s
    r.feed_audio(a.data(), a.size());
    const size_t cut = Access::snap(r, 480000, 48000);
    EXPECT_GE(cut, size_t(16000 * 27.05));
    EXPECT_LE(cut, size_t(16000 * 29.95));
    EXPECT_EQ(cut, 455200u);  // the centre of the silent window
    // No room to search: the nominal end stands.
    EXPECT_EQ(Access::snap(r, 480000, 480000), 480000u);
    EXPECT_EQ(Access::snap(r, 480000, 3199), 480000u);
    EXPECT_EQ(Access::snap(r, 480001, 48000), 480001u);
}

TEST(OfflineRunner, BucketPaddingStaysWithinTheLimitAndTheEndTimeIsUnpadded) {
    ShortModel m;
    const std::vector<float> a = noise(16000 + 4800);  // 1.3 s
    {
        OfflineRunner r(m.asr.get(), with_bucket(500));
        r.feed_audio(a.data(), a.size());
        EXPECT_EQ(Access::padded_size(r), size_t(24000));
    }
    {
        OfflineRunner r(m.asr.get(), with_bucket(10000));  // 10 s would exceed the 5 s limit
        r.feed_audio(a.data(), a.size());
        EXPECT_EQ(Access::padded_size(r), a.size());
    }
    OfflineRunner r(m.asr.get(), with_bucket(500));
    r.feed_audio(a.data(), a.size());
    EXPECT_FLOAT_EQ(r.finalize().end_time_s, 1.3f);
}

// A recording fed in pieces after room was made for it is never moved, padding included: a growing
// buffer would hold the old and the new copy at once.
TEST(OfflineRunner, RoomMadeAheadHoldsTheRecordingFedInPiecesAndItsPadding) {
    ShortModel m;
    const std::vector<float> a = noise(16000 + 4801);
    for (const int bucket : {0, 500}) {
        SCOPED_TRACE("bucket " + std::to_string(bucket) + " ms");
        OfflineRunner r(m.asr.get(), with_bucket(bucket));
        r.reserve_audio(a.size());
        r.feed_audio(a.data(), 1);
        const float* first = Access::audio_data(r);
        for (size_t at = 1; at < a.size(); at += 997) r.feed_audio(a.data() + at, std::min<size_t>(997, a.size() - at));
        EXPECT_EQ(Access::padded_size(r), bucket ? size_t(24000) : a.size());
        EXPECT_EQ(Access::audio_data(r), first);
    }
}

TEST(OfflineRunner, LanguageTagsLeaveTheTextAndBecomeTheDetectedLanguages) {
    // A head biased to one class whose piece is "<de>": every frame decodes to that tag.
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    korvel_test::ModelDir dir;
    auto model = AsrModel::load(backend, dir.ctc_model("tagged.gguf", [](tm::AsrModelRecipe& r, tm::GgufModelWriter& w) {
        r.tokenizer.pieces[3] = "<de>";
        std::vector<float> bias(r.tokenizer.pieces.size() + 1, 0.0f);
        bias[3] = 100.0f;
        w.override_tensor("decoder.decoder_layers.0.bias", GGML_TYPE_F32, {int64_t(bias.size())}, bias);
    }), BatchingConfig{});
    OfflineRunner r(model.get(), RecognizerConfig{});
    const std::vector<float> a = noise(16000 * 2);
    r.feed_audio(a.data(), a.size());
    const StreamingUpdate u = r.finalize();
    EXPECT_EQ(u.tokens, (std::vector<int32_t>{3}));
    EXPECT_EQ(u.text, "");
    EXPECT_EQ(r.detected_languages(), (std::vector<std::string>{"de"}));
    r.reset();
    EXPECT_TRUE(r.detected_languages().empty());
}

TEST(OfflineRunner, FinalizeOnceAndTheRefusals) {
    ShortModel m;
    OfflineRunner r(m.asr.get(), RecognizerConfig{});
    EXPECT_FALSE(r.step().is_final);
    const std::vector<float> a = noise(16000 * 2);
    r.feed_audio(a.data(), a.size());
    const StreamingUpdate first = r.finalize();
    EXPECT_TRUE(first.is_final);
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"OfflineRunner: finalize called twice", [&] { r.finalize(); }},
        {"OfflineRunner: feed_audio after finalize", [&] { r.feed_audio(a.data(), 1); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    r.reset();
    r.feed_audio(a.data(), a.size());
    EXPECT_EQ(r.finalize().text, first.text);

    OfflineRunner empty(m.asr.get(), RecognizerConfig{});
    const StreamingUpdate none = empty.finalize();
    EXPECT_TRUE(none.is_final);
    EXPECT_TRUE(none.text.empty());

    RecognizerConfig flashlight;
    flashlight.decoder.kind = 1;
    try {
        OfflineRunner bad(m.asr.get(), flashlight);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "flashlight decoder requires KORVEL_WITH_FLASHLIGHT=ON");
    }
    try {
        OfflineRunner bad(nullptr, RecognizerConfig{});
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "OfflineRunner: null model");
    }
}

}  // namespace
