// ctest-label: app-model
// The first run's preferences: the bundled models as hand-set paths, written only into a data directory
// that has no preferences file, and read back by the application as they were meant.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Model/BundledModelPreferences.h"
#include "Services/Preferences.h"

namespace {

const BundledModels models{QStringLiteral("/opt/models/tiny"), QStringLiteral("/opt/models/phrases.tsv"),
                           QStringLiteral("/opt/bin/speech-engine")};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BundledModelPreferences, AFreshDirectoryGetsTheBundledModelsAsHandSetPaths) {
    QTemporaryDir temporary;
    const QString directory = temporary.filePath(QStringLiteral("data/VintraOffline"));
    ASSERT_EQ(seedBundledModelPreferences(directory, models), BundledSeed::written);
    const PreferencesFileRead read = Preferences::readFile(QDir(directory).filePath(QStringLiteral("preferences.json")));
    ASSERT_TRUE(read.preferences);
    const Preferences& p = *read.preferences;
    EXPECT_FALSE(p.useLicensedModels);
    EXPECT_EQ(p.modelPath, models.modelFolder);
    EXPECT_EQ(p.realtimeModelPath, models.modelFolder);
    EXPECT_EQ(p.companionModelPath, models.phraseTable);
    EXPECT_EQ(p.partialTranslationModelPath, models.phraseTable);
    EXPECT_EQ(p.speechExecutable, models.speechExecutable);
    EXPECT_TRUE(p.realtimeEnabled);
    EXPECT_EQ(p.audioSource, AudioSource::system);
    EXPECT_EQ(p.lastSourceLanguage, LectureLanguage::English);
    // The rest are the defaults a first start would have.
    Preferences defaults;
    EXPECT_EQ(p.backendURL, defaults.backendURL);
    EXPECT_EQ(p.retainAudio, defaults.retainAudio);
    // Launch starts both engines itself, as after a managed connection.
    EXPECT_TRUE(p.hasConnectedBefore);
    EXPECT_TRUE(p.lastConnectionWasManaged);
    EXPECT_TRUE(p.resumeConnection);
}

TEST(BundledModelPreferences, AnExistingFileIsTheUsersAndStaysAsItIs) {
    for (const QByteArray& existing : {Preferences().encode(), QByteArray("{not json")}) {
        QTemporaryDir temporary;
        const QString path = temporary.filePath(QStringLiteral("preferences.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(existing);
        file.close();
        EXPECT_EQ(seedBundledModelPreferences(temporary.path(), models), BundledSeed::alreadyChosen);
        EXPECT_EQ(readAll(path), existing);
    }
}

TEST(BundledModelPreferences, AnUnwritableDirectoryThrowsAndWritesNothing) {
    QTemporaryDir temporary;
    const QString blocker = temporary.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_ANY_THROW(seedBundledModelPreferences(blocker + QStringLiteral("/data"), models));
    EXPECT_FALSE(QFile::exists(blocker + QStringLiteral("/data/preferences.json")));
}

}  // namespace
