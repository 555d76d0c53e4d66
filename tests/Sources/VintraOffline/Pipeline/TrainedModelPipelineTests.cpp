// ctest-label: pipeline
// The whole application on real speech: both engines in their real modes on the trained tiny model (its
// folder with the real voice-activity model) and the phrase table, started through their guardians from
// hand-set paths; held-out sentences played into the private sound server's output and captured as
// system audio become stored records and live captions, and lose no more words than the same sentences
// sent straight to the inference engine.
#include <gtest/gtest.h>

#include <QProcess>

#include <map>

#include "PipelineHarness.h"
#include "RealSpeech.h"
#include "Services/InferenceClient.h"
#include "ZuvuruvUdar/PCMEncoder.h"
#include "korvel_nmt_c.h"

namespace {

namespace real = korvel_test::real;

const QString kFixtures = QStringLiteral(VINTRA_FIXTURE_MODELS_DIR);

std::string nmtTranslate(const std::string& table, const std::string& text, const std::string& target) {
    korvel_nmt_model_options model{sizeof(korvel_nmt_model_options), table.c_str(), 65536};
    korvel_nmt_config config{sizeof(korvel_nmt_config), nullptr, &model, nullptr, nullptr};
    korvel_nmt_translator* translator = nullptr;
    EXPECT_EQ(korvel_nmt_create(&config, &translator), KORVEL_NMT_OK);
    const char* texts[] = {text.c_str()};
    korvel_nmt_result* result = nullptr;
    EXPECT_EQ(korvel_nmt_translate(translator, texts, 1, "en-US", target.c_str(), &result), KORVEL_NMT_OK);
    std::string out = result ? korvel_nmt_result_text(result, 0) : "";
    korvel_nmt_result_destroy(result);
    korvel_nmt_destroy(translator);
    return out;
}

bool refusedRealMode(const QString& directory) {
    QFile file(directory + QStringLiteral("/engine.log"));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("use --fake");
}

// What the speech engine sent for one preview session.
struct SessionTexts {
    int partials = 0;
    QStringList finals;
};

// Both engines in their real modes on the tiny model's folder (the model with the real voice-activity
// model beside it) and the phrase table, capturing system audio from the private sound server.
bool useTinyModel(PipelineHarness& h) {
    h.soundServer = true;
    h.audioSource = "system";
    h.sourceLanguage = "English";
    h.targetLanguage = "French";
    h.inferenceArguments.clear();
    h.speechArguments.clear();
    const QString folder = h.temporary.filePath(QStringLiteral("tiny"));
    if (!QDir().mkpath(folder) ||
        !QFile::link(kFixtures + QStringLiteral("/tiny-ctc-en.gguf"), folder + QStringLiteral("/asr.gguf")) ||
        !QFile::link(kFixtures + QStringLiteral("/silero-vad-v6.gguf"), folder + QStringLiteral("/vad.gguf")))
        return false;
    h.modelPath = folder;
    h.realtimeModelPath = folder;
    h.companionModelPath = kFixtures + QStringLiteral("/tiny-ctc-en-phrases.tsv");
    return true;
}

// A WAV of the utterances one after another, after 1 s of silence and each followed by `gap` seconds.
bool writeTrack(const QString& path, const std::vector<std::vector<float>>& utterances, double gap) {
    std::vector<float> track = silence(1.0);
    for (const std::vector<float>& u : utterances) {
        append(track, u);
        append(track, silence(gap));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(PCMEncoder::wav(track, kSampleRate)) > 0;
}

// Plays a file into the private sound server's speakers (48 kHz), whose monitor the capture reads.
bool play(const QString& path, int patienceMs) {
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=vintra_speakers"), path});
    return runUntil([&] { return player.state() == QProcess::NotRunning; }, patienceMs) &&
           player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        if (!t.empty()) out += (out.empty() ? "" : " ") + t;
    return out;
}

TEST(TrainedModelPipeline, HeldOutSentencesBecomeRecordsAndLiveCaptions) {
    if (!qEnvironmentVariableIsSet("VINTRA_TEST_PULSE")) GTEST_SKIP() << "no private sound server (run through scripts/test)";
    PipelineHarness h;
    ASSERT_TRUE(useTinyModel(h));

    std::vector<real::Utterance> sentences = real::read_held_out();
    sentences.resize(5);
    std::vector<std::vector<float>> spoken;
    for (const real::Utterance& sentence : sentences) spoken.push_back(real::to_float(real::synthesise(sentence)));
    const QString path = h.temporary.filePath(QStringLiteral("sentences.wav"));
    ASSERT_TRUE(writeTrack(path, spoken, 1.5));

    AppModel& model = h.start();
    const bool connected = h.connect();
    if (!connected && refusedRealMode(h.directory)) GTEST_SKIP() << "this build's engines have no real mode";
    ASSERT_TRUE(connected) << model.engineStatus().toStdString();
    ASSERT_TRUE(runUntil([&] { return !model.realtimeAddress().isEmpty() || model.realtimeNotice(); }, 90000));
    ASSERT_FALSE(model.realtimeAddress().isEmpty()) << model.realtimeNotice().value_or(QString()).toStdString();

    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.listening(); }));
    // What the engine streams for each session, on the way to the model's own handler.
    std::map<QUuid, SessionTexts> sessions;
    h.previewTap->tap = [&sessions](const QUuid& id, const QString& text, bool final) {
        if (final) sessions[id].finals << text;
        else ++sessions[id].partials;
    };
    std::map<QUuid, QString> drafted;  // each draft's latest source text, seen before it settles
    QObject::connect(&model.captions(), &LiveCaptions::changed, [&] {
        for (const CaptionDraft& draft : model.captions().drafts())
            if (!draft.source.isEmpty()) drafted[draft.id] = draft.source;
    });

    EXPECT_TRUE(play(path, 120000));
    ASSERT_TRUE(runUntil([&] { return h.records().size() >= sentences.size(); }, 15000)) << h.records().size();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::pending) == 0 && !model.recognitionRunning();
    }, 120000));
    ASSERT_TRUE(runUntil([&] { return h.preview->openSessions() == 0; }, 30000));

    const std::vector<Transcript> records = h.records();
    ASSERT_EQ(records.size(), sentences.size());
    real::WordErrors stored, live;
    for (size_t i = 0; i < records.size(); ++i) {
        const Transcript& record = records[i];
        const std::string spoken = sentences[i].text;
        SCOPED_TRACE("sentence " + std::to_string(i) + ": " + spoken);
        ASSERT_EQ(record.state, Transcript::State::complete) << record.error.value_or(QString()).toStdString();
        const std::string text = record.source.toStdString();
        stored += real::word_errors(spoken, text);
        std::printf("%s | %s | %s\n", spoken.c_str(), text.c_str(), sessions[record.id].finals.join(u'/').toStdString().c_str());
        EXPECT_EQ(record.translation.toStdString(), nmtTranslate(h.companionModelPath.toStdString(), text, "fr-FR"));
        const SessionTexts& session = sessions[record.id];
        EXPECT_GT(session.partials, 0);
        EXPECT_FALSE(session.finals.isEmpty());
        live += real::word_errors(spoken, session.finals.join(u' ').toStdString());
        EXPECT_FALSE(drafted[record.id].isEmpty()) << "the draft showed the engine's text";
    }
    std::printf("records: WER %.3f of %d words; live finals: WER %.3f\n", stored.rate(), stored.words, live.rate());
    EXPECT_LE(stored.rate(), 0.10) << stored.errors << " errors in " << stored.words << " words";
    EXPECT_LE(live.rate(), 0.15) << live.errors << " errors in " << live.words << " words";

    const auto engine = h.enginePid(QStringLiteral("inference"));
    const auto speech = h.enginePid(QStringLiteral("speech"));
    ASSERT_TRUE(engine && speech);
    PipelineHarness::finish(model, model.shutdown());
    EXPECT_FALSE(alive(*engine));
    EXPECT_FALSE(alive(*speech));
}

// The application's path beside the direct one on the whole held-out list. Direct: each sentence as
// synthesised, sent straight to the inference engine as a WAV. Application: the sentences played into the
// private sound server's 48 kHz output 1 s apart (past the segmenter's 700 ms hangover and 300 ms pre-roll,
// so each is cut as a lone utterance would be), captured as system audio at 16 kHz, cut by the segmenter
// and recognised into records. The words are compared over the whole list joined, so a sentence split or
// merged by the segmenter costs only the words it changes.
TEST(TrainedModelPipeline, HeldOutListCapturedThroughTheSoundServerLosesNoMoreWordsThanTheDirectPath) {
    if (!qEnvironmentVariableIsSet("VINTRA_TEST_PULSE")) GTEST_SKIP() << "no private sound server (run through scripts/test)";
    PipelineHarness h;
    ASSERT_TRUE(useTinyModel(h));
    const std::vector<real::Utterance> sentences = real::read_held_out();
    std::vector<std::vector<float>> spoken;
    std::vector<std::string> references;
    for (const real::Utterance& sentence : sentences) {
        spoken.push_back(real::to_float(real::synthesise(sentence)));
        references.push_back(sentence.text);
    }
    const QString path = h.temporary.filePath(QStringLiteral("held-out.wav"));
    ASSERT_TRUE(writeTrack(path, spoken, 1.0));

    AppModel& model = h.start();
    const bool connected = h.connect();
    if (!connected && refusedRealMode(h.directory)) GTEST_SKIP() << "this build's engines have no real mode";
    ASSERT_TRUE(connected) << model.engineStatus().toStdString();

    // Direct, one request at a time, as the application sends its segments.
    std::vector<std::string> direct(spoken.size());
    {
        InferenceClient client(model.preferences().backendURL);
        for (size_t i = 0; i < spoken.size(); ++i) {
            bool done = false;
            client.recognize(PCMEncoder::wav(spoken[i], kSampleRate), LectureLanguage::English, LectureLanguage::French,
                             [&](std::variant<RecognitionResult, std::exception_ptr> result) {
                                 if (auto* r = std::get_if<RecognitionResult>(&result)) direct[i] = r->text.toStdString();
                                 done = true;
                             });
            ASSERT_TRUE(runUntil([&] { return done; }, 60000)) << "sentence " << i;
        }
    }

    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.listening(); }));
    EXPECT_TRUE(play(path, 1200000));
    (void)runUntil([&] { return h.records().size() >= sentences.size(); }, 15000);
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::pending) == 0 && !model.recognitionRunning();
    }, 300000));
    std::vector<std::string> captured;
    for (const Transcript& record : h.records()) {
        EXPECT_EQ(record.state, Transcript::State::complete) << record.error.value_or(QString()).toStdString();
        captured.push_back(record.source.toStdString());
    }

    const real::WordErrors straight = real::word_errors(joined(references), joined(direct));
    const real::WordErrors application = real::word_errors(joined(references), joined(captured));
    std::printf("held-out list, %zu sentences: direct WER %.2f%% (%d/%d); through the sound server %.2f%% (%d/%d) in %zu records\n",
                sentences.size(), 100.0 * straight.rate(), straight.errors, straight.words, 100.0 * application.rate(),
                application.errors, application.words, captured.size());
    EXPECT_LE(straight.rate(), 0.03);
    EXPECT_LE(application.rate(), 0.03);
    EXPECT_LE(application.rate(), 1.2 * straight.rate()) << "direct: " << straight.errors << " errors, captured: "
                                                          << application.errors;
    PipelineHarness::finish(model, model.shutdown());
}

}  // namespace
