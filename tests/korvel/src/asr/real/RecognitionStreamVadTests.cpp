// ctest-label: asr
// A live recognition stream on the trained tiny CTC model with the real voice-activity model ending
// utterances: synthesised sentences with pauses, pushed in 100 ms pieces as the speech engine does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RealSpeech.h"
#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer.h"

namespace korvel_test::real {
namespace {

using korvel::asr::Recognizer;
using korvel::asr::RecognizerConfig;

constexpr size_t kPause = 24000;  // 1.5 s of digital silence after each sentence

// The speech engine's voice-activity settings: masking and a voice-based endpointer at 800 ms.
RecognizerConfig vad_config() {
    RecognizerConfig c;
    c.model_path = kTinyModel;
    c.vad_model_path = kVadModel;
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.rnnt_right_context = -1;
    c.vad_masker = {true, 0.5f, 0.3f, 200.0f, 300.0f, 300.0f, -16.6355f, 1e-5f};
    c.vad_endpointer = {true, true, 800.0f};
    c.postproc.executor_threads = 1;
    c.postproc.executor_queue_capacity = 16;
    return c;
}

struct Final {
    size_t pushed;  // samples pushed when next() returned it
    float end_s;
    std::string text;
};

TEST(RecognitionStreamVad, TwoSentencesWithPausesGiveTwoFinalsTheFirstInsideTheFirstPause) {
    Utterance first, second;
    first.text = "please stop yellow seven";
    second.text = "six blue three wednesday teacher";
    std::vector<float> audio = to_float(synthesise(first));
    const size_t first_end = audio.size();
    audio.resize(audio.size() + kPause, 0.0f);
    const std::vector<float> more = to_float(synthesise(second));
    audio.insert(audio.end(), more.begin(), more.end());
    audio.resize(audio.size() + kPause, 0.0f);

    Recognizer recognizer(vad_config());
    korvel::asr::AsrRequestOptions options;
    auto stream = recognizer.streaming_recognize(options, "en-US", true);
    std::vector<Final> finals;
    for (size_t at = 0; at < audio.size(); at += kPiece) {
        const size_t n = std::min(kPiece, audio.size() - at);
        stream->push(audio.data() + at, n, 16000);
        while (auto r = stream->next())
            if (r->is_final)
                finals.push_back(
                    {at + n, r->end_time_s, r->alternatives.empty() ? "" : r->alternatives[0].transcript});
    }
    const korvel::asr::Result last = stream->finish();

    std::string seen;
    for (const Final& f : finals)
        seen += "\n  at " + std::to_string(f.pushed / 16) + " ms, ending at " + std::to_string(f.end_s) +
                " s: \"" + f.text + "\"";
    ASSERT_EQ(finals.size(), 2u) << seen;
    // The endpointer decides once per chunk and after the right context, so the final may come a little
    // into the next sentence; what it covers ends in the pause.
    EXPECT_GT(finals[0].end_s, float(first_end) / 16000.0f) << seen;
    EXPECT_LE(finals[0].end_s, float(first_end + kPause) / 16000.0f) << seen;
    EXPECT_LE(word_errors(first.text, finals[0].text).errors, 1) << "only the first sentence's words" << seen;
    EXPECT_LE(word_errors(second.text, finals[1].text).errors, 1) << seen;
    EXPECT_TRUE(last.is_final);
    EXPECT_EQ(last.alternatives.at(0).transcript, "") << "nothing is left after the second pause";
}

}  // namespace
}  // namespace korvel_test::real
