// ctest-label: asr
// The per-stream detector, masker and endpointer: windowing, hysteresis, the frame timeline, masking
// around speech and end-of-utterance decisions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/vad/silero_vad.h"
#include "asr/vad/vad_detector.h"
#include "asr/vad/vad_endpointer.h"
#include "asr/vad/vad_masker.h"

namespace {

using namespace korvel::asr;

const std::string kVad = std::string(VINTRA_TEST_MODELS_DIR) + "/vad.gguf";

struct Fixture {
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    std::shared_ptr<SileroVadModel> model = std::make_shared<SileroVadModel>(manager, kVad, [] {
        BatchingConfig b;
        b.stream_slots = 4;
        return b;
    }());
};

// A timeline of one frame per window (F = W) with speech exactly at `speech`, over `n` windows.
void speech_at(SileroVad& vad, const std::vector<int>& speech, int n) {
    vad.set_binarizer(0.5f, 0.3f, 512);
    for (int a = 0; a < n; ++a) {
        bool on = false;
        for (int s : speech) on = on || s == a;
        vad.binarize_window(on ? 0.9f : 0.1f, a);
    }
}

std::vector<int> unmasked(const VadMasker& masker, int from, int to) {
    std::vector<int> out;
    for (int j = from; j <= to; ++j)
        if (!masker.decide_masked(j)) out.push_back(j);
    return out;
}

VadMaskerCfg masker_cfg(float pre_ms, float post_ms, float gap_ms) {
    VadMaskerCfg c;
    c.enabled = true;
    c.pad_onset_ms = pre_ms;
    c.pad_offset_ms = post_ms;
    c.min_gap_ms = gap_ms;
    c.mask_value = -7.0f;
    return c;
}

TEST(VadStream, EdgeCases) {
    Fixture f;
    const std::vector<float> audio(4096, 0.1f);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"1000 + 40 samples, then two flushes",
         [&] {
             SileroVad vad(f.model);
             std::vector<float> p;
             EXPECT_EQ(vad.feed_audio(audio.data(), 1000, p), 1);
             EXPECT_EQ(vad.pending_samples(), 488u);
             EXPECT_EQ(vad.feed_audio(audio.data(), 40, p), 1);
             EXPECT_EQ(vad.pending_samples(), 16u);
             EXPECT_EQ(vad.flush(p), 1);
             EXPECT_EQ(vad.flush(p), 0);
             EXPECT_EQ(p.size(), 3u);
         }},
        {"3584 samples as calls of 5 and 2 windows",
         [&] {
             SileroVad vad(f.model);
             std::vector<float> p;
             const uint64_t before = f.model->batch_metrics().batches;
             EXPECT_EQ(vad.feed_audio(audio.data(), 3584, p), 7);
             EXPECT_EQ(p.size(), 7u);
             EXPECT_EQ(f.model->batch_metrics().batches - before, 2u);
         }},
        {"frames 0-2, 3-5, 6-8 and 9-11 per window",
         [&] {
             SileroVad vad(f.model);
             const float p[] = {0.9f, 0.1f, 0.9f, 0.1f};
             for (int a = 0; a < 4; ++a) {
                 vad.binarize_window(p[a], a);
                 EXPECT_EQ(vad.timeline_end(), 3 * (a + 1));
             }
             for (int j = 0; j < 12; ++j) EXPECT_EQ(vad.frame_speech(j), (j / 3) % 2 == 0) << j;
         }},
        {"hysteresis on 0.6, 0.4, 0.4, 0.2 and on the thresholds themselves",
         [&] {
             SileroVad vad(f.model);
             const float p[] = {0.6f, 0.4f, 0.4f, 0.2f, 0.5f, 0.6f, 0.3f};
             const bool want[] = {true, true, true, false, false, true, true};
             for (int a = 0; a < 7; ++a) {
                 vad.binarize_window(p[a], a);
                 EXPECT_EQ(vad.speaking(), want[a]) << a;
             }
         }},
        {"a frame past the timeline continues the present state",
         [&] {
             SileroVad vad(f.model);
             vad.binarize_window(0.9f, 0);
             EXPECT_TRUE(vad.frame_speech(1000));
             vad.binarize_window(0.1f, 1);
             EXPECT_FALSE(vad.frame_speech(1000));
             vad.discard_timeline_before(2);
             EXPECT_FALSE(vad.frame_speech(0));
             EXPECT_EQ(vad.timeline_base(), 2);
             vad.discard_timeline_before(100);  // beyond the end: the base stops at the end
             EXPECT_EQ(vad.timeline_base(), 6);
         }},
        {"masker: pre 2, post 3, gap 4, speech at 10 and 20",
         [&] {
             SileroVad vad(f.model);
             speech_at(vad, {10, 20}, 30);
             VadMasker masker(&vad, 2, masker_cfg(64, 96, 128));
             EXPECT_EQ(masker.pre_frames(), 2);
             EXPECT_EQ(masker.post_frames(), 3);
             EXPECT_EQ(masker.gap_frames(), 4);
             EXPECT_EQ(masker.search_frames(), 5);
             EXPECT_EQ(unmasked(masker, 7, 24), (std::vector<int>{8, 9, 10, 11, 12, 13, 18, 19, 20, 21, 22, 23}));
             std::vector<float> values(2 * 4, 1.0f);
             masker.apply(values.data(), 4, 12);  // frames 12..15: 14 and 15 masked
             EXPECT_EQ(values, (std::vector<float>{1, 1, 1, 1, -7, -7, -7, -7}));
         }},
        {"masker: pre 1, post 1, gap 4, speech at 10 and 15, then at 10 and 16",
         [&] {
             SileroVad a(f.model);
             speech_at(a, {10, 15}, 30);
             VadMasker ma(&a, 1, masker_cfg(32, 32, 128));
             EXPECT_EQ(unmasked(ma, 11, 14), (std::vector<int>{11, 12, 13, 14}));
             SileroVad b(f.model);
             speech_at(b, {10, 16}, 30);
             VadMasker mb(&b, 1, masker_cfg(32, 32, 128));
             EXPECT_EQ(unmasked(mb, 11, 15), (std::vector<int>{11, 15}));
         }},
        {"poll at 1500, 1800 and 2500 ms",
         [&] {
             VadEndpointerCfg c;
             c.enabled = true;
             c.eou_silence_ms = 800;
             VadEndpointer e(c);
             EXPECT_FALSE(e.poll(1500, 1000));
             EXPECT_TRUE(e.poll(1800, 1000));
             EXPECT_FALSE(e.poll(2500, 1000));
             EXPECT_FALSE(e.poll(2600, 2000));  // a later speech end re-arms
             EXPECT_TRUE(e.poll(2800, 2000));
             e.set_request_silence_ms(300);
             EXPECT_FALSE(e.poll(3200, 3000));
             EXPECT_TRUE(e.poll(3300, 3000));
         }},
        {"a forced endpoint with enabled false, once",
         [&] {
             VadEndpointer e(VadEndpointerCfg{});
             EXPECT_FALSE(e.poll(5000, 1000));
             e.force();
             EXPECT_TRUE(e.poll(0, 0));
             EXPECT_FALSE(e.poll(10000, 0));
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        run();
    }
}

TEST(VadStream, RefusesANullModelAndAFrameSizeBelowOne) {
    try {
        SileroVad vad(std::shared_ptr<SileroVadModel>{});
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "SileroVad: shared model is null");
    }
    Fixture f;
    SileroVad vad(f.model);
    EXPECT_THROW(vad.set_binarizer(0.5f, 0.3f, 0), std::invalid_argument);
    EXPECT_EQ(vad.frame_samples(), 160);
}

TEST(VadStream, ResetStartsTheStreamAgainOnACleanSlot) {
    Fixture f;
    std::vector<float> audio(512 * 3);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = float((i * 7919) % 200) / 400.0f - 0.25f;
    SileroVad vad(f.model);
    vad.observe_audio(audio.data(), audio.size());
    const std::vector<float> first = vad.last_probabilities();
    vad.observe_audio(audio.data(), 100);
    vad.reset();
    EXPECT_EQ(vad.timeline_end(), 0);
    EXPECT_EQ(vad.pending_samples(), 0u);
    vad.observe_audio(audio.data(), audio.size());
    EXPECT_EQ(vad.last_probabilities(), first);
    EXPECT_EQ(vad.timeline_end(), 9);
}

}  // namespace
