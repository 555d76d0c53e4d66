// ctest-label: asr-real
// The committed real voice-activity weights: checksum and geometry, the golden probabilities of the
// original network, speech found in a synthesised sentence and never in silence or noise, and batched
// streams equal to streams alone.
#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "asr/model/asr_model.h"
#include "asr/recognizer/buffered_stream_runner.h"
#include "asr/vad/silero_vad.h"
#include "asr/vad/vad_detector.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::SileroVad;
using korvel::asr::SileroVadModel;

const std::string kFixtures = VINTRA_FIXTURE_MODELS_DIR;
const std::string kModel = kFixtures + "/silero-vad-v6.gguf";

struct Command {
    int status = -1;
    std::string output;
};

Command run(const std::string& cmd) {
    Command c;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) return c;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) c.output.append(buf, n);
    c.status = ::pclose(p);
    return c;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

nlohmann::json golden() {
    std::ifstream in(kFixtures + "/silero-vad-v6-golden.json");
    return nlohmann::json::parse(in);
}

std::vector<float> read_pcm16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto lo = uint8_t(bytes[2 * i]), hi = uint8_t(bytes[2 * i + 1]);
        out[i] = float(int16_t(uint16_t(lo | (hi << 8)))) / 32768.0f;
    }
    return out;
}

class Scratch {
  public:
    Scratch() : dir_(std::filesystem::temp_directory_path() / ("korvel-real-vad-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// The golden sentence, synthesised again exactly as the fixture records; fails the test, naming
// espeak-ng's version, when the audio is not the recorded one.
std::vector<float> golden_audio(const Scratch& scratch) {
    const nlohmann::json g = golden()["audio"];
    std::string espeak = "espeak-ng";
    for (const auto& a : g["espeak_args"]) {
        const std::string arg = a.get<std::string>();
        espeak += " " + quoted(arg == "speech.wav" ? scratch.path("speech.wav") : arg);
    }
    std::string sox = "sox";
    for (const auto& a : g["sox_args"]) {
        const std::string arg = a.get<std::string>();
        sox += " " + quoted(arg == "speech.wav" || arg == "speech.raw" ? scratch.path(arg) : arg);
    }
    const Command e = run(espeak);
    EXPECT_EQ(e.status, 0) << e.output;
    const Command s = run(sox);
    EXPECT_EQ(s.status, 0) << s.output;
    const Command sum = run("sha256sum " + quoted(scratch.path("speech.raw")));
    const std::string version = run("espeak-ng --version").output;
    EXPECT_EQ(sum.output.substr(0, 64), g["pcm_sha256"].get<std::string>())
        << "the synthesised sentence differs from the recorded one; the fixture was made with '"
        << g["espeak_ng_version"].get<std::string>() << "', this machine has '" << version << "'";
    return read_pcm16(scratch.path("speech.raw"));
}

BatchingConfig batching(bool on, int slots) {
    BatchingConfig b;
    b.enabled = on;
    b.max_batch = 32;
    b.max_wait_us = 60'000'000;
    b.queue_capacity = 256;
    b.stream_slots = slots;
    return b;
}

std::vector<bool> hysteresis(const std::vector<float>& p) {
    std::vector<bool> out;
    bool speaking = false;
    for (float v : p) {
        if (v > 0.5f) {
            speaking = true;
        } else if (v < 0.3f) {
            speaking = false;
        }
        out.push_back(speaking);
    }
    return out;
}

// Whole windows of `audio` through one fresh state, five windows per call.
std::vector<float> probabilities(SileroVadModel& model, const std::vector<float>& audio) {
    SileroVadModel::State state = model.make_state();
    const int windows = int(audio.size() / 512);
    std::vector<float> all, part;
    for (int k = 0; k < windows; k += 5) {
        model.infer(state, audio.data() + size_t(k) * 512, std::min(5, windows - k), part);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(RealVadModel, CommittedFileMatchesItsChecksumAndLoadsWithItsGeometry) {
    const Command check = run("cd " + quoted(kFixtures) + " && sha256sum -c SHA256SUMS");
    EXPECT_EQ(check.status, 0) << check.output;
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kModel, batching(false, 1));
    const auto& c = model.config();
    EXPECT_EQ(c.sample_rate, 16000);
    EXPECT_EQ(c.window_size, 512);
    EXPECT_EQ(c.context_size, 64);
    EXPECT_EQ(c.lstm_hidden_size, 128);
    EXPECT_EQ(c.stft_filter_length, 256);
    EXPECT_EQ(c.stft_n_basis, 258);
    EXPECT_EQ(c.stft_n_freqs, 129);
    EXPECT_EQ(c.n_encoder_layers, 4);
}

TEST(RealVadModel, MatchesTheOriginalNetworkOnTheGoldenSentence) {
    Scratch scratch;
    const std::vector<float> audio = golden_audio(scratch);
    ASSERT_FALSE(audio.empty());
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kModel, batching(false, 1));
    const std::vector<float> got = probabilities(model, audio);
    const nlohmann::json g = golden()["probabilities"];
    const std::vector<float> part = g["part"].get<std::vector<float>>();
    const std::vector<float> own = g["model"].get<std::vector<float>>();
    ASSERT_EQ(got.size(), part.size());
    ASSERT_EQ(got.size(), own.size());
    double max_delta = 0.0, sum_delta = 0.0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = std::fabs(double(got[i]) - part[i]);
        max_delta = std::max(max_delta, d);
        sum_delta += d;
    }
    EXPECT_LE(max_delta, 0.03);
    EXPECT_LE(sum_delta / double(got.size()), 0.002);
    EXPECT_EQ(hysteresis(got), hysteresis(part));
    const std::vector<bool> ours = hysteresis(got), theirs = hysteresis(own);
    size_t equal = 0;
    for (size_t i = 0; i < ours.size(); ++i) equal += ours[i] == theirs[i];
    EXPECT_GE(double(equal) / double(ours.size()), 0.95);
    std::printf("golden: max |dp| %.5f, mean |dp| %.6f; decisions equal to the model's own convention %.1f%%\n",
                max_delta, sum_delta / double(got.size()), 100.0 * double(equal) / double(ours.size()));
}

TEST(RealVadModel, FindsTheSpokenSpanOfTheGoldenSentence) {
    Scratch scratch;
    const std::vector<float> audio = golden_audio(scratch);
    ASSERT_FALSE(audio.empty());
    size_t first = 0, last = audio.size() - 1;
    while (first < audio.size() && audio[first] == 0.0f) ++first;
    while (last > first && audio[last] == 0.0f) --last;
    ASSERT_LT(first, last);

    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVad vad(manager, kModel);
    vad.set_binarizer(0.5f, 0.3f, 160);
    for (size_t at = 0; at < audio.size(); at += 1600) vad.observe_audio(audio.data() + at, std::min<size_t>(1600, audio.size() - at));
    vad.flush_timeline();
    long long onset = -1, end = -1, spoken = 0;
    const long long first_frame = (long long)(first / 160), last_frame = (long long)(last / 160);
    for (long long j = 0; j < vad.timeline_end(); ++j) {
        if (!vad.frame_speech(j)) continue;
        if (onset < 0) onset = j;
        end = j + 1;
        if (j >= first_frame && j <= last_frame) ++spoken;
    }
    ASSERT_GE(onset, 0) << "no speech found";
    EXPECT_GE(onset * 10, (long long)(first / 16) - 0) << "speech before the first sound";
    EXPECT_LE(onset * 10, (long long)(first / 16) + 100) << "onset more than 100 ms late";
    EXPECT_GE(end * 10, (long long)(last / 16));
    EXPECT_LE(end * 10, (long long)(last / 16) + 200) << "speech end more than 200 ms late";
    EXPECT_GE(double(spoken) / double(last_frame - first_frame + 1), 0.7);
}

TEST(RealVadModel, SilenceAndNoiseAreNeverSpeech) {
    Scratch scratch;
    struct Case {
        const char* name;
        std::string synth;
    };
    const Case cases[] = {
        {"digital silence", "trim 0 3"},
        {"white noise", "synth 3 whitenoise vol 0.05"},
        {"brown noise", "synth 3 brownnoise vol 0.1"},
    };
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    SileroVadModel model(manager, kModel, batching(false, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch.path("noise.raw");
        const Command s = run("sox -R -n -r 16000 -e signed-integer -b 16 -c 1 -t raw " + quoted(out) + " " + c.synth);
        ASSERT_EQ(s.status, 0) << s.output;
        const std::vector<float> audio = read_pcm16(out);
        ASSERT_EQ(audio.size(), 48000u);
        const std::vector<float> p = probabilities(model, audio);
        for (size_t i = 0; i < p.size(); ++i) EXPECT_LE(p[i], 0.3f) << "window " << i;
    }
}

TEST(RealVadModel, EightBatchedStreamsEachEqualTheirResultAlone) {
    Scratch scratch;
    const std::vector<float> audio = golden_audio(scratch);
    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    std::vector<float> alone;
    {
        SileroVadModel single(manager, kModel, batching(false, 1));
        alone = probabilities(single, audio);
    }
    SileroVadModel model(manager, kModel, batching(true, 8));
    std::vector<std::vector<float>> got(8);
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int s = 0; s < 8; ++s) {
        threads.emplace_back([&, s] {
            korvel::asr::set_batch_cohort_target(8);
            start.arrive_and_wait();
            got[size_t(s)] = probabilities(model, audio);
        });
    }
    for (auto& t : threads) t.join();
    for (int s = 0; s < 8; ++s) {
        ASSERT_EQ(got[size_t(s)].size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) ASSERT_NEAR(got[size_t(s)][i], alone[i], 1e-5) << s << " " << i;
        EXPECT_EQ(hysteresis(got[size_t(s)]), hysteresis(alone));
    }
    EXPECT_GT(model.batch_metrics().max_batch_size, 1u);
}

// One sentence synthesised at 16 kHz, trimmed of espeak-ng's own leading and trailing silence.
std::vector<float> sentence(const Scratch& scratch, const std::string& text) {
    const std::string wav = scratch.path("s.wav"), raw = scratch.path("s.raw");
    EXPECT_EQ(run("espeak-ng -v en-us -s 150 -w " + quoted(wav) + " " + quoted(text)).status, 0);
    EXPECT_EQ(run("sox -D " + quoted(wav) + " -t raw -r 16000 -e signed-integer -b 16 -c 1 " + quoted(raw)).status, 0);
    std::vector<float> a = read_pcm16(raw);
    size_t first = 0, last = a.size();
    while (first < a.size() && a[first] == 0.0f) ++first;
    while (last > first && a[last - 1] == 0.0f) --last;
    return {a.begin() + ptrdiff_t(first), a.begin() + ptrdiff_t(last)};
}

TEST(RealVadModel, VoiceEndpointingEndsEachOfTwoSentencesInItsPause) {
    Scratch scratch;
    const std::vector<float> one = sentence(scratch, "The lecture begins with a short overview of the topic.");
    const std::vector<float> two = sentence(scratch, "Then we look at the first example in detail.");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    // Chunks are 1 s, so an end is seen at the first whole second at least 800 ms after the speech end.
    // Leading silence puts the first sentence's end on a whole second, so that second falls 1 s into
    // its 1.5 s pause even when the detector's end lies up to 200 ms off.
    const size_t lead = (one.size() + 8000 + 15999) / 16000 * 16000 - one.size();  // 0.5 .. 1.5 s
    std::vector<float> audio(lead, 0.0f);
    audio.insert(audio.end(), one.begin(), one.end());
    const size_t first_end = audio.size();
    audio.resize(audio.size() + 24000, 0.0f);
    const size_t second_start = audio.size();
    audio.insert(audio.end(), two.begin(), two.end());
    audio.resize(audio.size() + 24000 + 32000, 0.0f);  // its pause, then the stream stays open 2 s more

    ggml_runtime::BackendManager manager(ggml_runtime::Params{});
    auto asr = korvel::asr::AsrModel::load(manager, std::string(VINTRA_TEST_MODELS_DIR) + "/ctc.gguf", {});
    korvel::asr::RecognizerConfig c;
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.vad_model_path = kModel;
    c.vad_masker.onset = 0.5f;
    c.vad_masker.offset = 0.3f;
    c.vad_endpointer.enabled = true;
    c.vad_endpointer.vad_based = true;
    c.vad_endpointer.eou_silence_ms = 800;
    korvel::asr::BufferedStreamRunner runner(static_cast<korvel::asr::CtcModel*>(asr.get()), c, nullptr);
    std::vector<float> ends;
    for (size_t at = 0; at < audio.size(); at += 1600) {
        runner.feed_audio(audio.data() + at, std::min<size_t>(1600, audio.size() - at));
        const korvel::asr::StreamingUpdate u = runner.step();
        if (u.is_final) ends.push_back(u.end_time_s);
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_GT(ends[0], float(first_end) / 16000.0f + 0.6f);
    EXPECT_LT(ends[0], float(second_start) / 16000.0f);
    EXPECT_GT(ends[1], float(second_start + two.size()) / 16000.0f + 0.6f);
}

}  // namespace
