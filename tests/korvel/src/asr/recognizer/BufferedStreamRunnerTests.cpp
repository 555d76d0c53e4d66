// ctest-label: asr
// The buffered CTC stream runner on the generated CTC model: window geometry, look-ahead, endpoints,
// piece-size independence, bounded buffers, finalize and the geometry and rate refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "ModelFiles.h"
#include "asr/model/asr_model.h"
#include "asr/recognizer/buffered_stream_runner.h"
#include "auxiliary_models.h"

namespace {

using namespace korvel::asr;
namespace tm = korvel::testmodels;

const std::string kVad = korvel_test::kGeneratedModels + "/vad.gguf";

struct Model {
    ggml_runtime::BackendManager backend{ggml_runtime::Params{}};
    std::unique_ptr<AsrModel> asr = AsrModel::load(backend, korvel_test::kGeneratedModels + "/ctc.gguf", {});
    CtcModel* ctc() const { return static_cast<CtcModel*>(asr.get()); }
};

RecognizerConfig streaming(float chunk = 1.0f, float left = 2.0f, float right = 0.5f) {
    RecognizerConfig c;
    c.chunk_size = chunk;
    c.left_padding = left;
    c.right_padding = right;
    return c;
}

// Deterministic speech-like noise: the random model emits tokens on it.
std::vector<float> audio(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = noise(rng) * (0.5f + 0.5f * std::sin(float(i) * 0.0007f));
    return out;
}

struct StreamResult {
    std::vector<int> tokens;
    std::string text;
};

StreamResult stream(BufferedStreamRunner& runner, const std::vector<float>& a, const std::vector<size_t>& pieces) {
    StreamResult r;
    size_t at = 0, k = 0;
    while (at < a.size()) {
        const size_t n = std::min(pieces[k++ % pieces.size()], a.size() - at);
        runner.feed_audio(a.data() + at, n);
        at += n;
        const StreamingUpdate u = runner.step();
        r.tokens.insert(r.tokens.end(), u.tokens.begin(), u.tokens.end());
    }
    const StreamingUpdate f = runner.finalize();
    r.tokens.insert(r.tokens.end(), f.tokens.begin(), f.tokens.end());
    r.text = f.text;
    return r;
}

// Runs this test binary again with KORVEL_TIMING set and returns what it wrote to standard error.
std::string timing_child(const std::string& test) {
    const std::string cmd = "KORVEL_TIMING=1 KORVEL_TEST_TIMING_CHILD=1 /proc/" + std::to_string(::getpid()) +
                            "/exe --gtest_filter=" + test + " 2>&1 >/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[1024];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    if (p != nullptr) ::pclose(p);
    return out;
}

TEST(BufferedStreamRunnerChild, WindowsOfAStream) {
    if (std::getenv("KORVEL_TEST_TIMING_CHILD") == nullptr) GTEST_SKIP() << "runs inside the geometry test";
    Model m;
    BufferedStreamRunner runner(m.ctc(), streaming(), nullptr);
    const std::vector<float> a = audio(24000 + 3 * 16000);
    runner.feed_audio(a.data(), 23999);
    runner.step();
    std::fprintf(stderr, "[child] position %llu\n", (unsigned long long)runner.chunk_position());
    runner.feed_audio(a.data() + 23999, 1);
    runner.step();
    std::fprintf(stderr, "[child] position %llu\n", (unsigned long long)runner.chunk_position());
    runner.feed_audio(a.data() + 24000, a.size() - 24000);
    runner.step();
    std::fprintf(stderr, "[child] position %llu\n", (unsigned long long)runner.chunk_position());
}

TEST(BufferedStreamRunner, WindowGeometryOfChunkLeftAndRight) {
    const std::string out = timing_child("BufferedStreamRunnerChild.WindowsOfAStream");
    std::vector<int> windows;
    std::vector<std::string> positions;
    const std::regex win(R"(\[timing\] buffered-chunk n_win=(\d+) mel_cache=[0-9.]+ mask\+norm=[0-9.]+ infer=[0-9.]+ ms)");
    const std::regex pos(R"(\[child\] position (\d+))");
    std::smatch m;
    for (auto it = out.cbegin();;) {
        const size_t line_end = out.find('\n', size_t(it - out.cbegin()));
        if (line_end == std::string::npos) break;
        const std::string line(it, out.cbegin() + ptrdiff_t(line_end));
        if (std::regex_match(line, m, win)) windows.push_back(std::stoi(m[1]));
        if (std::regex_match(line, m, pos)) positions.push_back(m[1]);
        it = out.cbegin() + ptrdiff_t(line_end + 1);
    }
    // Nothing until 24000 samples (chunk + look-ahead); then the window 0..24000, whose last complete
    // centred frames end at 149 (a frame needs n_fft / 2 samples past its centre). Later windows start
    // 32000 samples before their chunk, moved back onto the 1280-sample encoder frame grid: 2 s + 1 s +
    // 0.5 s = 351 frames from 0, and from 15360 for the chunk at 48000 the 355 frames up to 72000, the
    // newest one again short of the two frames its end lacks.
    EXPECT_EQ(positions, (std::vector<std::string>{"0", "16000", "64000"})) << out;
    EXPECT_EQ(windows, (std::vector<int>{149, 251, 351, 353})) << out;
}

TEST(BufferedStreamRunner, LookAheadTokensWaitForTheNextChunk) {
    Model m;
    BufferedStreamRunner runner(m.ctc(), streaming(), nullptr);
    AsrRequestOptions o;
    o.enable_word_time_offsets = true;
    runner.set_request_options(o);
    const std::vector<float> a = audio(16000 * 8);
    bool any = false;
    for (size_t at = 0; at < a.size(); at += 4000) {
        runner.feed_audio(a.data() + at, 4000);
        const StreamingUpdate u = runner.step();
        // 1 s chunks hold 12.5 encoder frames of 1280 samples: every frame that ends inside a decoded
        // chunk is decoded, once, and none of the look-ahead.
        const long long decoded_to = (long long)(runner.chunk_position() / 1280);
        EXPECT_EQ(runner.decoded_frames(), decoded_to) << "at " << runner.chunk_position();
        for (const WordTiming& w : u.words) {
            EXPECT_LE(w.end_frame, decoded_to) << "a word from beyond the chunk at " << runner.chunk_position();
            any = true;
        }
    }
    EXPECT_TRUE(any) << "the generated model emitted no words; the check proved nothing";
    const StreamingUpdate f = runner.finalize();
    EXPECT_TRUE(f.is_final);
}

TEST(BufferedStreamRunner, WithoutVadEndpointsComeFromTheDecoderOrAForce) {
    Model m;
    const std::vector<float> a = audio(16000 * 6);
    {
        BufferedStreamRunner runner(m.ctc(), streaming(), nullptr);
        for (size_t at = 0; at < a.size(); at += 1600) {
            runner.feed_audio(a.data() + at, 1600);
            EXPECT_FALSE(runner.step().is_final);
        }
        runner.force_eou();
        EXPECT_TRUE(runner.step().is_final);
        EXPECT_FALSE(runner.step().is_final);
    }
    {
        // With endpointing on, the decoder's last emission arms the endpointer: after a silence of 1 ms
        // every chunk that emitted ends an utterance at its end.
        RecognizerConfig c = streaming();
        c.vad_endpointer.enabled = true;
        c.vad_endpointer.eou_silence_ms = 1;
        BufferedStreamRunner runner(m.ctc(), c, nullptr);
        int finals = 0;
        for (size_t at = 0; at < a.size(); at += 1600) {
            runner.feed_audio(a.data() + at, 1600);
            const StreamingUpdate u = runner.step();
            if (u.is_final) {
                ++finals;
                EXPECT_FALSE(u.text.empty());
            }
        }
        EXPECT_GE(finals, 1);
        EXPECT_LE(finals, 5);  // at most one per chunk
    }
}

TEST(BufferedStreamRunner, PieceSizesDoNotChangeTheResult) {
    Model m;
    const std::vector<float> a = audio(16000 * 7 + 1234, 5);
    BufferedStreamRunner whole(m.ctc(), streaming(), nullptr);
    const StreamResult one = stream(whole, a, {a.size()});
    std::mt19937 rng(3);
    std::vector<size_t> pieces;
    for (int i = 0; i < 64; ++i) pieces.push_back(1 + rng() % 9000);
    BufferedStreamRunner split(m.ctc(), streaming(), nullptr);
    const StreamResult many = stream(split, a, pieces);
    EXPECT_FALSE(one.tokens.empty());
    EXPECT_EQ(one.tokens, many.tokens);
    EXPECT_EQ(one.text, many.text);
}

struct Peaks {
    size_t audio = 0, mel = 0, timeline = 0;
};

// Streams `pieces` 100 ms pieces and records the largest buffers seen after any step.
Peaks stream_pieces(BufferedStreamRunner& runner, int pieces) {
    const std::vector<float> piece = audio(1600, 9);
    Peaks p;
    for (int i = 0; i < pieces; ++i) {
        runner.feed_audio(piece.data(), piece.size());
        runner.step();
        p.audio = std::max(p.audio, runner.buffered_samples());
        p.mel = std::max(p.mel, runner.cached_mel_values());
        p.timeline = std::max(p.timeline, runner.timeline_frames());
    }
    return p;
}

TEST(BufferedStreamRunner, AnHourOfAudioKeepsTheBuffersBounded) {
    Model m;
    BufferedStreamRunner runner(m.ctc(), streaming(), nullptr);
    const Peaks p = stream_pieces(runner, 36000);
    // A window is 3.5 s; everything older than the left context is dropped after each step.
    EXPECT_LE(p.audio, size_t(16000 * 4));
    EXPECT_LE(p.mel, size_t(80 * 400));
    EXPECT_EQ(runner.chunk_position(), 16000ull * 3599);
}

TEST(BufferedStreamRunner, TheVoiceTimelineStaysBoundedToo) {
    // The detector runs one model call per piece, so this stream is ten minutes, not an hour.
    Model m;
    RecognizerConfig c = streaming();
    c.vad_model_path = kVad;
    c.vad_masker.enabled = true;
    c.vad_masker.onset = 0.5f;
    c.vad_masker.offset = 0.3f;
    c.vad_masker.pad_onset_ms = 200;
    c.vad_masker.pad_offset_ms = 200;
    c.vad_masker.min_gap_ms = 300;
    c.vad_masker.norm_eps = 1e-5f;
    BufferedStreamRunner runner(m.ctc(), c, nullptr);
    const Peaks p = stream_pieces(runner, 6000);
    EXPECT_LE(p.audio, size_t(16000 * 4));
    EXPECT_LE(p.mel, size_t(80 * 400));
    // The left context (200 frames) plus the look-ahead and the new piece, plus a margin of 2 x 128 frames.
    EXPECT_LE(p.timeline, size_t(200 + 150 + 10 + 2 * 128 + 4));
    EXPECT_GT(p.timeline, 0u);
}

TEST(BufferedStreamRunner, FinalizeIsFinalAndRepeatable) {
    Model m;
    BufferedStreamRunner runner(m.ctc(), streaming(), nullptr);
    const std::vector<float> a = audio(16000 * 3 + 500);
    runner.feed_audio(a.data(), a.size());
    runner.step();
    const StreamingUpdate first = runner.finalize();
    const size_t held = runner.buffered_samples();
    runner.feed_audio(a.data(), a.size());  // ignored
    EXPECT_EQ(runner.buffered_samples(), held);
    const StreamingUpdate again = runner.finalize();
    EXPECT_TRUE(first.is_final);
    EXPECT_TRUE(again.is_final);
    EXPECT_EQ(first.text, again.text);
    EXPECT_FLOAT_EQ(first.end_time_s, again.end_time_s);
    EXPECT_FLOAT_EQ(first.end_time_s, float(a.size()) / 16000.0f);
    EXPECT_EQ(runner.step().text, first.text);

    runner.reset();
    EXPECT_EQ(runner.chunk_position(), 0u);
    EXPECT_EQ(runner.buffered_samples(), 0u);
    runner.feed_audio(a.data(), a.size());
    EXPECT_EQ(runner.finalize().text, first.text);
}

TEST(BufferedStreamRunner, ChunkFramesFollowTheFeatureHop) {
    // A 20 ms hop: one encoder frame is 8 x 320 samples, so a 1 s chunk holds 6 of them (not the 12 that
    // a fixed 100 feature frames per second would give).
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    korvel_test::ModelDir dir;
    auto coarse = AsrModel::load(backend, dir.ctc_model("hop20.gguf", {}, [](tm::GgufModelWriter& w) {
        w.set_f32("asr.preprocessor.window_stride", 0.02f);
    }), {});
    BufferedStreamRunner runner(static_cast<CtcModel*>(coarse.get()), streaming(), nullptr);
    EXPECT_EQ(runner.chunk_frames(), 6);
    Model m;
    EXPECT_EQ(BufferedStreamRunner(m.ctc(), streaming(), nullptr).chunk_frames(), 12);
}

TEST(BufferedStreamRunner, RefusesATinyChunkAndAVoiceModelAtAnotherRate) {
    Model m;
    try {
        BufferedStreamRunner runner(m.ctc(), streaming(0.01f), nullptr);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid streaming geometry: chunk_size must cover at least one encoder frame");
    }
    korvel_test::ModelDir dir;
    RecognizerConfig c = streaming();
    c.vad_model_path = dir.metadata_only("vad8k.gguf", [](tm::GgufModelWriter& w) {
        tm::WeightSource src(3);
        tm::fill_vad_model(w, src);
        w.set_u32("vad.sample_rate", 8000);
    });
    c.vad_masker.enabled = true;
    try {
        BufferedStreamRunner runner(m.ctc(), c, nullptr);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "voice-activity model runs at 8000 Hz but the recognition model at 16000 Hz");
    }
}

}  // namespace
