// ctest-label: asr
// The exported diarizer: input rates, offline against streaming, the offline length limit, streams that
// outlive it, and synthesised speech of two alternating voices through both modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel/asr/diarizer.h"
#include "korvel/resampler.h"
#include "korvel/wav_reader.h"

namespace {

using korvel::asr::DiarGeometry;
using korvel::asr::DiarizationMode;
using korvel::asr::DiarizationResult;
using korvel::asr::Diarizer;
using korvel::asr::DiarSegmentationCfg;

const std::string kModel = std::string(VINTRA_TEST_MODELS_DIR) + "/sortformer.gguf";

std::shared_ptr<Diarizer> load() {
    return Diarizer::load(-1, kModel, DiarGeometry::preset("streaming"), korvel::asr::BatchingConfig{});
}

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    std::vector<float> v(n);
    for (float& x : v) x = u(rng);
    return v;
}

std::string error_of(const Diarizer& d, const float* p, size_t n, int rate, DiarizationMode mode) {
    try {
        d.diarize(p, n, rate, mode, DiarSegmentationCfg{});
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(Diarizer, RatesAndShapesOfBothModes) {
    const auto d = load();
    EXPECT_EQ(d->sample_rate(), 16000);
    EXPECT_EQ(d->num_speakers(), 4);
    EXPECT_DOUBLE_EQ(d->seconds_per_frame(), 8.0 * double(0.01f));
    const std::vector<float> audio = noise(16000 * 3, 1);
    const DiarizationResult at_zero = d->diarize(audio.data(), audio.size(), 0, DiarizationMode::Offline, {});
    const DiarizationResult at_model = d->diarize(audio.data(), audio.size(), 16000, DiarizationMode::Offline, {});
    EXPECT_EQ(at_zero.frame_probs, at_model.frame_probs);
    EXPECT_EQ(at_zero.frame_count, 38);
    EXPECT_EQ(at_zero.frame_probs.size(), size_t(38 * 4));
    EXPECT_DOUBLE_EQ(at_zero.duration_s, 3.0);

    // 44.1 kHz is resampled once; the duration comes from the input rate.
    const std::vector<float> cd = noise(44100 * 2, 2);
    const std::vector<float> converted = korvel::audio::resample_audio(cd.data(), cd.size(), 44100, 16000);
    const DiarizationResult r = d->diarize(cd.data(), cd.size(), 44100, DiarizationMode::Offline, {});
    const DiarizationResult ref = d->diarize(converted.data(), converted.size(), 0, DiarizationMode::Offline, {});
    EXPECT_EQ(r.frame_probs, ref.frame_probs);
    EXPECT_DOUBLE_EQ(r.duration_s, 2.0);

    const DiarizationResult s = d->diarize(audio.data(), audio.size(), 0, DiarizationMode::Streaming, {});
    EXPECT_EQ(s.frame_probs_start, 0);
    EXPECT_EQ(s.frame_count, int64_t(s.frame_probs.size() / 4));
    EXPECT_GE(s.frame_count, 37);
    EXPECT_EQ(s.num_speakers, 4);

    EXPECT_EQ(error_of(*d, nullptr, 5, 0, DiarizationMode::Offline), "samples must not be null");
    EXPECT_EQ(error_of(*d, audio.data(), 5, -1, DiarizationMode::Offline),
              "input sample rate must be between 8000 and 96000 Hz");
    EXPECT_EQ(error_of(*d, audio.data(), 5, 96001, DiarizationMode::Streaming),
              "input sample rate must be between 8000 and 96000 Hz");
}

TEST(Diarizer, NoAudioGivesAnEmptyResultWithoutRunningTheNetwork) {
    const auto d = load();
    for (auto mode : {DiarizationMode::Offline, DiarizationMode::Streaming}) {
        const DiarizationResult r = d->diarize(nullptr, 0, 0, mode, {});
        EXPECT_EQ(r.frame_count, 0);
        EXPECT_TRUE(r.frame_probs.empty());
        EXPECT_TRUE(r.segments.empty());
        EXPECT_DOUBLE_EQ(r.duration_s, 0.0);
    }
    EXPECT_EQ(d->batch_metrics().batches, 0u);
}

TEST(Diarizer, PeakScalingFallsBackToTheMagnitudeWhenItsDivisorVanishes) {
    const auto d = load();
    // The largest value is -0.001: 1 / (m + 0.001) would be infinite. The fallback scales by
    // 1 / (max |x| + 0.001), giving -0.5 everywhere; a buffer of -1/3000 is scaled to the same -0.5 by
    // the ordinary rule, so both give the same probabilities.
    const std::vector<float> vanishing(16000, -0.001f), ordinary(16000, -1.0f / 3000.0f);
    const DiarizationResult a = d->diarize(vanishing.data(), vanishing.size(), 0, DiarizationMode::Offline, {});
    const DiarizationResult b = d->diarize(ordinary.data(), ordinary.size(), 0, DiarizationMode::Offline, {});
    ASSERT_EQ(a.frame_count, 13);
    ASSERT_EQ(a.frame_probs.size(), b.frame_probs.size());
    for (size_t i = 0; i < a.frame_probs.size(); ++i) {
        EXPECT_TRUE(std::isfinite(a.frame_probs[i]));
        EXPECT_NEAR(a.frame_probs[i], b.frame_probs[i], 1e-3);
    }
}

TEST(Diarizer, LongInputIsRefusedOfflineAndDiarizedStreaming) {
    const auto d = load();
    // The small model's positional table holds 512 encoder frames (about 41 s).
    const std::vector<float> audio = noise(16000 * 45, 3);
    EXPECT_EQ(error_of(*d, audio.data(), audio.size(), 0, DiarizationMode::Offline),
              "diarize_offline: 563 encoder frames exceeds the rel-pos table (512 = ~0 min); use DiarStream for "
              "long-form audio");
    const DiarizationResult r = d->diarize(audio.data(), audio.size(), 0, DiarizationMode::Streaming, {});
    EXPECT_GE(r.frame_count, 562);
}

TEST(Diarizer, RefusesANullModelAndAnUnusableGeometry) {
    try {
        Diarizer(nullptr, DiarGeometry::preset("streaming"));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "diarization model must not be null");
    }
    DiarGeometry g = DiarGeometry::preset("streaming");
    g.chunk_len = 0;
    EXPECT_THROW(Diarizer::load(-1, kModel, g, korvel::asr::BatchingConfig{}), std::invalid_argument);
    EXPECT_THROW(Diarizer::load(-1, "/nonexistent/model.gguf", DiarGeometry::preset("streaming"),
                                korvel::asr::BatchingConfig{}),
                 std::runtime_error);
}

TEST(Diarizer, AStreamOutlivesItsDiarizer) {
    auto d = load();
    std::unique_ptr<korvel::asr::DiarizationStream> stream = d->streaming_diarize();
    d.reset();
    const std::vector<float> audio = noise(16000 * 4, 4);
    stream->push(audio.data(), audio.size(), 16000);
    stream->finish();
    EXPECT_GE(stream->frame_count(), 49);
}

// Two voices taking turns, synthesised by espeak-ng and read back at its own rate.
std::vector<float> two_voices(int& rate) {
    char tmpl[] = "/tmp/diar-voices-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const char* lines[] = {"Today we talk about waves and sound.", "Thank you, see you next week.",
                           "The lecture starts at nine.", "How are you today?"};
    std::vector<float> all;
    for (int i = 0; i < 4; ++i) {
        const std::string wav = dir + "/" + std::to_string(i) + ".wav";
        const std::string voice = i % 2 == 0 ? "en-us" : "en-gb+f3";
        const std::string cmd = "espeak-ng -v " + voice + " -w " + wav + " '" + lines[i] + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) break;
        std::vector<float> part;
        int r = 0;
        if (!korvel::asr::read_wav_mono_16k(wav, part, r)) break;
        rate = r;
        all.insert(all.end(), part.begin(), part.end());
        all.insert(all.end(), size_t(r / 4), 0.0f);
    }
    std::filesystem::remove_all(dir);
    return all;
}

TEST(Diarizer, SynthesisedSpeechGivesSortedSegmentsInsideTheAudioInBothModes) {
    int rate = 0;
    const std::vector<float> speech = two_voices(rate);
    ASSERT_GT(speech.size(), size_t(rate) * 4) << "espeak-ng produced no speech";
    const auto d = load();
    DiarSegmentationCfg cfg;
    cfg.onset = 0.3f;
    cfg.offset = 0.3f;
    for (auto mode : {DiarizationMode::Offline, DiarizationMode::Streaming}) {
        SCOPED_TRACE(mode == DiarizationMode::Offline ? "offline" : "streaming");
        const DiarizationResult a = d->diarize(speech.data(), speech.size(), rate, mode, cfg);
        const DiarizationResult b = d->diarize(speech.data(), speech.size(), rate, mode, cfg);
        EXPECT_NEAR(a.duration_s, double(speech.size()) / rate, 1e-9);
        EXPECT_EQ(a.frame_probs, b.frame_probs);
        ASSERT_EQ(a.segments.size(), b.segments.size());
        for (size_t i = 0; i < a.segments.size(); ++i) {
            const auto& s = a.segments[i];
            EXPECT_EQ(s.speaker, b.segments[i].speaker);
            EXPECT_DOUBLE_EQ(s.start_s, b.segments[i].start_s);
            EXPECT_GE(s.start_s, 0.0);
            EXPECT_LE(s.end_s, a.duration_s + a.seconds_per_frame);
            EXPECT_LT(s.start_s, s.end_s);
            EXPECT_GE(s.speaker, 0);
            EXPECT_LT(s.speaker, 4);
            if (i > 0) {
                EXPECT_LE(a.segments[i - 1].start_s, s.start_s);
            }
        }
    }
}

}  // namespace
