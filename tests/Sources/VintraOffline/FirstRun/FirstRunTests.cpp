// ctest-label: app-model
// vintra-first-run with the arguments scripts/run gives it: a first start copies the bundled models into
// the data directory, a later one needs nothing of the bundle, and a bundle it cannot vouch for stops it
// with its reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kFixtures = QStringLiteral(VINTRA_FIXTURE_MODELS_DIR);

struct Outcome {
    int exitCode = -1;
    QString errors;
};

Outcome firstRun(const QString& checksums, const QString& dataDirectory,
                 const QString& fixtures = kFixtures) {
    QProcess process;
    process.start(QStringLiteral(VINTRA_FIRST_RUN),
                  {QStringLiteral("--bundle"), QStringLiteral("/opt/VintraOffline/bin"),
                   QStringLiteral("--recognition"), fixtures + QStringLiteral("/tiny-ctc-en.gguf"),
                   QStringLiteral("--live-recognition"), fixtures + QStringLiteral("/tiny-rnnt-en.gguf"),
                   QStringLiteral("--voice-activity"), fixtures + QStringLiteral("/silero-vad-v6.gguf"),
                   QStringLiteral("--phrase-table"), fixtures + QStringLiteral("/tiny-ctc-en-phrases.tsv"),
                   QStringLiteral("--checksums"), checksums, QStringLiteral("--"),
                   QStringLiteral("--data-directory"), dataDirectory});
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FirstRun, CopiesTheBundleOnceAndALaterStartNeedsNothingOfIt) {
    QTemporaryDir temporary;
    const QString data = temporary.filePath(QStringLiteral("data"));
    const Outcome first = firstRun(kFixtures + QStringLiteral("/SHA256SUMS"), data);
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(first.errors.contains(QStringLiteral("copied"))) << first.errors.toStdString();
    const QByteArray preferences = readAll(data + QStringLiteral("/preferences.json"));
    EXPECT_TRUE(preferences.contains((data + QStringLiteral("/BundledModel")).toUtf8()))
        << preferences.data();
    EXPECT_EQ(readAll(data + QStringLiteral("/BundledModel/asr.gguf")),
              readAll(kFixtures + "/tiny-ctc-en.gguf"));
    EXPECT_TRUE(preferences.contains((data + QStringLiteral("/BundledLiveModel")).toUtf8()))
        << preferences.data();
    EXPECT_EQ(readAll(data + QStringLiteral("/BundledLiveModel/asr.gguf")),
              readAll(kFixtures + "/tiny-rnnt-en.gguf"));

    const QString gone = temporary.filePath(QStringLiteral("moved-checkout"));
    const Outcome later = firstRun(gone + QStringLiteral("/SHA256SUMS"), data, gone);
    EXPECT_EQ(later.exitCode, 0) << later.errors.toStdString();
    EXPECT_EQ(later.errors, QString());
    EXPECT_EQ(readAll(data + QStringLiteral("/preferences.json")), preferences);
}

TEST(FirstRun, AFileTheChecksumListDoesNotNameStopsItAndNothingIsWritten) {
    QTemporaryDir temporary;
    const QString checksums = temporary.filePath(QStringLiteral("SHA256SUMS"));
    QFile list(checksums);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (const QByteArray& line : readAll(kFixtures + QStringLiteral("/SHA256SUMS")).split('\n')) {
        if (!line.contains("phrases")) list.write(line + '\n');
    }
    list.close();
    const QString data = temporary.filePath(QStringLiteral("data"));
    const Outcome run = firstRun(checksums, data);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        run.errors,
        QStringLiteral("vintra-first-run: the checksum list has no line for tiny-ctc-en-phrases.tsv\n"));
    EXPECT_FALSE(QFileInfo::exists(data));
}

}  // namespace
