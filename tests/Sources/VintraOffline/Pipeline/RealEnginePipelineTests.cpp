// ctest-label: pipeline
// The synthetic capture on the engines' real modes with the generated models (CTC for the runtime, the
// cache-aware transducer for the speech engine). Skipped only while a build's engines refuse to run
// without --fake.
#include <gtest/gtest.h>

#include "PipelineHarness.h"

namespace {

bool refusedRealMode(const QString& directory) {
    for (const char* log : {"/engine.log", "/realtime.log"}) {
        QFile file(directory + QLatin1String(log));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("use --fake")) return true;
    }
    return false;
}

TEST(RealEnginePipeline, SyntheticSpeechCompletesAndEveryPreviewSessionEnds) {
    PipelineHarness h;
    const QString models = testsDirectory() + QStringLiteral("/../test-models");
    ASSERT_TRUE(QFileInfo::exists(models + QStringLiteral("/ctc.gguf"))) << "build the test models first";
    h.inferenceArguments.clear();
    h.speechArguments.clear();
    h.modelPath = models + QStringLiteral("/ctc.gguf");
    h.realtimeModelPath = models + QStringLiteral("/rnnt-cache.gguf");
    // The real runtime refuses finished segments without a translator; a phrase table is one.
    h.companionModelPath = h.directory + QStringLiteral("/phrases.tsv");
    {
        QFile table(h.companionModelPath);
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("hello\tfr-FR\tbonjour\n");
    }
    AppModel& model = h.start();
    const bool connected = h.connect();
    if (!connected && refusedRealMode(h.directory)) GTEST_SKIP() << "this build's engines have no real mode yet";
    ASSERT_TRUE(connected) << model.engineStatus().toStdString();
    ASSERT_TRUE(runUntil([&] { return !model.realtimeAddress().isEmpty() || model.realtimeNotice(); }, 60000));
    if (model.realtimeAddress().isEmpty() && refusedRealMode(h.directory))
        GTEST_SKIP() << "this build's speech engine has no real mode yet";
    ASSERT_FALSE(model.realtimeAddress().isEmpty()) << model.realtimeNotice().value_or(QString()).toStdString();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 2; }, 60000));
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::pending) == 0 && !model.recognitionRunning();
    }, 120000));
    EXPECT_EQ(h.countIn(Transcript::State::complete), 2);  // any text: the models are random
    ASSERT_TRUE(runUntil([&] { return h.preview->openSessions() == 0; }, 30000));  // each ended with its final
    const auto engine = h.enginePid(QStringLiteral("inference"));
    const auto speech = h.enginePid(QStringLiteral("speech"));
    PipelineHarness::finish(model, model.shutdown());
    if (engine) EXPECT_FALSE(alive(*engine));
    if (speech) EXPECT_FALSE(alive(*speech));
}

}  // namespace
