// ctest-label: asr
// Streaming diarization on the generated model: when chunks run, the forced tail, speaker queries,
// compaction, the exported stream's rate rules, and bounded buffers over two hours of audio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/diarization/diar_model.h"
#include "asr/diarization/diar_stream.h"
#include "auxiliary_models.h"
#include "gguf_model_writer.h"
#include "korvel/asr/diarization_stream.h"
#include "runtime/ggml/backend.h"
#include "weight_source.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::DiarGeometry;
using korvel::asr::DiarModel;
using korvel::asr::DiarSegmentationCfg;
using korvel::asr::DiarStream;

const std::string kModel = std::string(VINTRA_TEST_MODELS_DIR) + "/sortformer.gguf";

class DiarStreamTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        manager_ = new ggml_runtime::BackendManager(ggml_runtime::Params{});
        model_ = new DiarModel(*manager_, kModel, BatchingConfig{});
    }
    static void TearDownTestSuite() {
        delete model_;
        delete manager_;
    }
    static ggml_runtime::BackendManager* manager_;
    static DiarModel* model_;
};
ggml_runtime::BackendManager* DiarStreamTest::manager_ = nullptr;
DiarModel* DiarStreamTest::model_ = nullptr;

std::vector<float> noise(size_t n, uint32_t seed, float scale = 0.3f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = u(rng);
    return v;
}

TEST_F(DiarStreamTest, StreamingChunksRunWhenTheirMelFramesAreComplete) {
    DiarStream s(*model_, DiarGeometry::preset("streaming"));
    ASSERT_EQ(s.subsampling, 8);
    const std::vector<float> audio = noise(160 * 500, 1);
    std::vector<int> pieces_with_a_chunk;
    long long frames = 0;
    for (int piece = 1; piece <= 500; ++piece) {
        s.feed_audio(audio.data() + size_t(piece - 1) * 160, 160);
        if (s.frame_count() != frames) {
            EXPECT_EQ(s.frame_count() - frames, 20);
            frames = s.frame_count();
            pieces_with_a_chunk.push_back(piece);
        }
    }
    // 160 mel frames need 159 x 160 + 256 samples: 161 pieces of 10 ms; every further chunk 160 more.
    EXPECT_EQ(pieces_with_a_chunk, (std::vector<int>{161, 321, 481}));
    // Buffers hold only what the next chunk needs.
    EXPECT_LE(s.mel.size(), size_t(160 * s.n_mels));
    EXPECT_LE(s.audio.size(), size_t(160 * 160 + 512));
}

TEST_F(DiarStreamTest, FinishRunsTheRestAsOneForcedChunk) {
    {
        DiarStream s(*model_, DiarGeometry::preset("streaming"));
        const auto before = model_->sortformer.batch_metrics().batches;
        s.finish();
        s.finish();
        EXPECT_EQ(s.frame_count(), 0);
        EXPECT_EQ(model_->sortformer.batch_metrics().batches, before);
        EXPECT_EQ(s.speaker_for_frames(0, 10), -1);
    }
    DiarStream s(*model_, DiarGeometry::preset("streaming"));
    std::vector<float> second = noise(16000, 2);
    second.back() = 0.5f;
    s.feed_audio(second.data(), second.size());
    EXPECT_EQ(s.frame_count(), 0);  // 99 mel frames: no full chunk
    const auto before = model_->sortformer.batch_metrics().batches;
    s.finish();
    // The tail makes 101 mel frames; one final chunk of subsampled_len(101) frames.
    EXPECT_EQ(model_->sortformer.batch_metrics().batches, before + 1);
    EXPECT_EQ(s.frame_count(), 13);
    ASSERT_GE(s.audio.size(), 256u);
    const float* tail = s.audio.data() + s.audio.size() - 256;
    EXPECT_FLOAT_EQ(tail[0], 0.485f);
    EXPECT_FLOAT_EQ(tail[1], 0.47045f);
    EXPECT_FLOAT_EQ(tail[255], 0.5f * std::pow(0.97f, 256.0f));
    s.feed_audio(second.data(), second.size());  // ignored after finish
    EXPECT_EQ(s.frame_count(), 13);
}

TEST_F(DiarStreamTest, FlushAvailableRunsWholeFramesOnly) {
    DiarStream s(*model_, DiarGeometry::preset("streaming"));
    const std::vector<float> audio = noise(8000, 3);
    s.feed_audio(audio.data(), audio.size());
    // 49 mel frames: a forced chunk takes the 48 that make whole diarizer frames.
    s.flush_available(100);
    EXPECT_EQ(s.frame_count(), 6);
    EXPECT_EQ(s.mel_frontier, 48);
}

TEST_F(DiarStreamTest, SpeakerQueries) {
    DiarStream s(*model_, DiarGeometry::preset("streaming"));
    EXPECT_EQ(s.speaker_for_frames(0, 5), -1);
    s.frame_probs = {0.1f, 0.7f, 0.7f, 0.2f};
    EXPECT_EQ(s.speaker_for_frames(-10, -5), 1);  // one frame: equal sums give the lower channel
    EXPECT_EQ(s.speaker_for_frames(3, 100), 1);
    // 40 frames at 0.08 s: frames 12 and 13 favour channel 2, every other frame channel 0.
    s.frame_probs.assign(40 * 4, 0.0f);
    for (int f = 0; f < 40; ++f) s.frame_probs[size_t(f) * 4 + (f == 12 || f == 13 ? 2 : 0)] = 0.9f;
    EXPECT_EQ(s.speaker_for_word_time(1.0, 3.0), 2);
    EXPECT_EQ(s.speaker_for_time(1.0, 3.0), 0);
}

TEST_F(DiarStreamTest, CompactionCutsInsideALongSilenceAndKeepsAbsoluteTimes) {
    DiarStream s(*model_, DiarGeometry::preset("streaming"));
    s.set_compaction(100, 50);
    EXPECT_THROW(s.set_compaction(10, 10), std::invalid_argument);
    EXPECT_THROW(s.set_compaction(10, 0), std::invalid_argument);
    EXPECT_EQ(s.trigger_frames, 100);
    EXPECT_EQ(s.retain_frames, 50);
    // Frames 0-9 channel 0, 10-39 silence, 40-100 channel 1: 101 frames.
    for (int f = 0; f < 101; ++f) {
        const float c0 = f < 10 ? 0.9f : 0.1f, c1 = f >= 40 ? 0.9f : 0.1f;
        s.frame_probs.insert(s.frame_probs.end(), {c0, c1, 0.1f, 0.1f});
    }
    s.maybe_compact();
    // Silent runs of 14 frames end at 23 ... 39 within the first 51 frames: the cut is 39 - 7.
    EXPECT_EQ(s.frame_probs_start, 32);
    EXPECT_EQ(s.frame_probs.size(), size_t(69 * 4));
    ASSERT_EQ(s.compacted_segments.size(), 1u);
    EXPECT_EQ(s.compacted_segments[0].speaker, 0);
    EXPECT_DOUBLE_EQ(s.compacted_segments[0].start_s, 0.0);
    EXPECT_NEAR(s.compacted_segments[0].end_s, 10 * s.seconds_per_frame + 0.079, 1e-9);
    const auto segs = s.segments(DiarSegmentationCfg{});
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].speaker, 1);
    EXPECT_NEAR(segs[1].start_s, 40 * s.seconds_per_frame, 1e-9);
    EXPECT_NEAR(segs[1].end_s, 101 * s.seconds_per_frame, 1e-9);
    EXPECT_EQ(s.frame_count(), 101);
}

TEST_F(DiarStreamTest, ResetStartsOver) {
    DiarStream s(*model_, DiarGeometry::preset("streaming"));
    const std::vector<float> audio = noise(16000 * 3, 4);
    s.feed_audio(audio.data(), audio.size());
    s.finish();
    const std::vector<float> first = s.frame_probs;
    s.reset();
    EXPECT_EQ(s.frame_count(), 0);
    s.feed_audio(audio.data(), audio.size());
    s.finish();
    EXPECT_EQ(s.frame_probs, first);
}

TEST_F(DiarStreamTest, ExportedStreamRateRules) {
    std::shared_ptr<DiarModel> shared(model_, [](DiarModel*) {});
    EXPECT_THROW(korvel::asr::DiarizationStream(nullptr, DiarGeometry::preset("streaming")), std::invalid_argument);
    DiarGeometry bad = DiarGeometry::preset("streaming");
    bad.spkcache_len = 15;
    EXPECT_THROW(korvel::asr::DiarizationStream(shared, bad), std::invalid_argument);

    korvel::asr::DiarizationStream s(shared, DiarGeometry::preset("streaming"));
    const std::vector<float> audio = noise(48000, 5);
    auto message = [&](const float* p, size_t n, int rate) {
        try {
            s.push(p, n, rate);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(nullptr, 4, 16000), "samples must not be null");
    EXPECT_EQ(message(audio.data(), 10, -1), "input sample rate must be between 8000 and 96000 Hz");
    EXPECT_EQ(message(audio.data(), 10, 7999), "input sample rate must be between 8000 and 96000 Hz");
    EXPECT_EQ(message(nullptr, 0, 48000), "");  // fixes the rate only
    EXPECT_EQ(message(audio.data(), 10, 0), "input sample rate cannot change within a stream");
    EXPECT_EQ(message(audio.data(), audio.size(), 48000), "");
    s.finish();
    // One second at 48 kHz becomes one second at the model rate: one final chunk of 13 frames.
    EXPECT_EQ(s.frame_count(), 13);
    EXPECT_EQ(s.num_speakers(), 4);
    EXPECT_NEAR(s.seconds_per_frame(), 0.08, 1e-6);

    korvel::asr::DiarizationStream at_model_rate(shared, DiarGeometry::preset("streaming"));
    EXPECT_EQ(message(nullptr, 0, 16000), "input sample rate cannot change within a stream");
    at_model_rate.push(audio.data(), 16000, 0);
    at_model_rate.finish();
    EXPECT_EQ(at_model_rate.frame_count(), 13);
}

// A model whose speaker head is strongly negative: every frame is silent, so compaction can always cut.
std::string write_silent_model(const std::string& dir) {
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(21);
    w.override_tensor("head.single_hidden_to_spks.bias", GGML_TYPE_F32, {4}, {-30.0f, -30.0f, -30.0f, -30.0f});
    korvel::testmodels::fill_sortformer_model(w, src, korvel::testmodels::small_sortformer());
    const std::string path = dir + "/silent.gguf";
    w.write(path);
    return path;
}

TEST(DiarStreamLong, TwoHoursStayWithinBoundedBuffers) {
    char tmpl[] = "/tmp/diar-long-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    DiarModel model(manager, write_silent_model(dir), BatchingConfig{});
    std::filesystem::remove_all(dir);
    // A small window keeps each chunk cheap: the encoder's cost grows faster than linearly with the
    // positions one call sees. 8 s chunks, at most 124 positions per call.
    DiarGeometry g;
    g.spkcache_len = 16;
    g.fifo_len = 8;
    g.chunk_len = 100;
    g.spkcache_update_period = 8;
    DiarStream s(model, g);
    const std::vector<float> second = noise(16000, 6, 0.05f);
    size_t most_rows = 0, most_mel = 0, most_audio = 0;
    for (int t = 0; t < 2 * 3600; ++t) {
        s.feed_audio(second.data(), second.size());
        most_rows = std::max(most_rows, s.frame_probs.size() / 4);
        most_mel = std::max(most_mel, s.mel.size());
        most_audio = std::max(most_audio, s.audio.size());
    }
    s.finish();
    EXPECT_GE(s.frame_count(), 89990);
    EXPECT_GT(s.frame_probs_start, 0);
    EXPECT_LE(most_rows, size_t(15000 + 100));
    EXPECT_LE(most_mel, size_t((800 + 100) * s.n_mels));
    EXPECT_LE(most_audio, size_t(16000 + 800 * 160 + 512));
    EXPECT_LE(s.aosc.spkcache_frames, 16);
    EXPECT_LE(s.aosc.fifo_frames, 8);
}

}  // namespace
