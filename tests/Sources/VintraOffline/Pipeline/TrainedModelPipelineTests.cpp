// ctest-label: pipeline
// The whole application on real speech: both engines in their real modes on the trained tiny model (its
// folder with the real voice-activity model) and the phrase table, started through their guardians from
// hand-set paths; held-out sentences played into the private sound server's output and captured as
// system audio become stored records and live captions.
#include <gtest/gtest.h>

#include <QProcess>

#include <map>

#include "PipelineHarness.h"
#include "RealSpeech.h"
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

TEST(TrainedModelPipeline, HeldOutSentencesBecomeRecordsAndLiveCaptions) {
    if (!qEnvironmentVariableIsSet("VINTRA_TEST_PULSE")) GTEST_SKIP() << "no private sound server (run through scripts/test)";
    PipelineHarness h;
    h.soundServer = true;
    h.audioSource = "system";
    h.sourceLanguage = "English";
    h.targetLanguage = "French";
    h.inferenceArguments.clear();
    h.speechArguments.clear();
    // Both engines take the folder form: the model with the voice-activity model beside it.
    const QString folder = h.temporary.filePath(QStringLiteral("tiny"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(kFixtures + QStringLiteral("/tiny-ctc-en.gguf"), folder + QStringLiteral("/asr.gguf")));
    ASSERT_TRUE(QFile::link(kFixtures + QStringLiteral("/silero-vad-v6.gguf"), folder + QStringLiteral("/vad.gguf")));
    h.modelPath = folder;
    h.realtimeModelPath = folder;
    h.companionModelPath = kFixtures + QStringLiteral("/tiny-ctc-en-phrases.tsv");

    std::vector<real::Utterance> sentences = real::read_held_out();
    sentences.resize(5);
    std::vector<float> track = silence(1.0);
    for (const real::Utterance& sentence : sentences) {
        append(track, real::to_float(real::synthesise(sentence)));
        append(track, silence(1.5));
    }
    const QString path = h.temporary.filePath(QStringLiteral("sentences.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PCMEncoder::wav(track, kSampleRate));
    }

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
    auto handler = h.preview->onText;
    ASSERT_TRUE(handler);
    h.preview->onText = [&sessions, handler](const QUuid& id, const QString& text, bool final) {
        if (final) sessions[id].finals << text;
        else ++sessions[id].partials;
        handler(id, text, final);
    };
    std::map<QUuid, QString> drafted;  // each draft's latest source text, seen before it settles
    QObject::connect(&model.captions(), &LiveCaptions::changed, [&] {
        for (const CaptionDraft& draft : model.captions().drafts())
            if (!draft.source.isEmpty()) drafted[draft.id] = draft.source;
    });

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=vintra_speakers"), path});
    ASSERT_TRUE(runUntil([&] { return player.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(player.exitCode(), 0);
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

}  // namespace
