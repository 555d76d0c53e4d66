#include "Model/BundledModelPreferences.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include "Model/VerifiedFileRead.h"
#include "Services/Preferences.h"
#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/MissingDirectories.h"

namespace {

// The bundled files are a few megabytes; the bound only stops a runaway file.
constexpr qint64 kMaximumBundledFileBytes = qint64(256) << 20;

struct Copy {
    QString path;
    QByteArray content;
};

Preferences bundledPreferences(const QString& folder, const QString& liveFolder, const QString& phraseTable,
                               const QString& speechExecutable) {
    Preferences preferences;
    preferences.useLicensedModels = false;
    preferences.modelPath = folder;
    preferences.realtimeModelPath = liveFolder;
    preferences.companionModelPath = phraseTable;
    preferences.partialTranslationModelPath = phraseTable;
    preferences.speechExecutable = speechExecutable;
    // The bundled model knows English; what the speakers play is what it is shown.
    preferences.lastSourceLanguage = LectureLanguage::English;
    preferences.lastTargetLanguage = LectureLanguage::French;
    preferences.audioSource = AudioSource::system;
    // The application starts its own engines at launch, as after a managed connection: the window has no
    // connect control of its own, so a first start would otherwise have no way to reach the engines.
    preferences.hasConnectedBefore = true;
    preferences.lastConnectionWasManaged = true;
    return preferences;
}

// Writes each copy atomically, then the preferences; on any failure removes the copies written so far.
void writeAll(const std::vector<Copy>& copies, const QString& preferencesPath, const QByteArray& preferences,
              const FileSystemCalls& calls) {
    std::vector<QString> written;
    try {
        for (const Copy& copy : copies) {
            writeFileAtomically(copy.path, copy.content, calls);
            written.push_back(copy.path);
        }
        writeFileAtomically(preferencesPath, preferences, calls);
    } catch (...) {
        for (const QString& path : written) (void)calls.unlink(QFile::encodeName(path).constData());
        throw;
    }
}

QString preferencesPath(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("preferences.json"));
}

}  // namespace

bool preferencesChosen(const QString& dataDirectory) {
    const QFileInfo file(preferencesPath(dataDirectory));
    return file.exists() || file.isSymLink();
}

QString bundledModelFolder(const QString& dataDirectory) {
    return QDir(QFileInfo(dataDirectory).absoluteFilePath()).filePath(QStringLiteral("BundledModel"));
}

QString bundledLiveModelFolder(const QString& dataDirectory) {
    return QDir(QFileInfo(dataDirectory).absoluteFilePath()).filePath(QStringLiteral("BundledLiveModel"));
}

BundledSeed seedBundledModelPreferences(const QString& dataDirectory, const BundledModels& models,
                                        const FileSystemCalls& calls) {
    if (preferencesChosen(dataDirectory)) return BundledSeed::alreadyChosen;

    const QDir folder(bundledModelFolder(dataDirectory));
    const QDir liveFolder(bundledLiveModelFolder(dataDirectory));
    const auto verified = [&](const BundledFile& file, const QDir& into, const char* name) {
        return Copy{into.filePath(QString::fromLatin1(name)),
                    readVerifiedFile(file.path, file.sha256, kMaximumBundledFileBytes, calls)};
    };
    std::vector<Copy> copies = {verified(models.recognition, folder, "asr.gguf"),
                                verified(models.voiceActivity, folder, "vad.gguf"),
                                verified(models.phraseTable, folder, "phrases.tsv"),
                                verified(models.liveRecognition, liveFolder, "asr.gguf")};
    copies.push_back({liveFolder.filePath(QStringLiteral("vad.gguf")), copies[1].content});
    const Preferences preferences =
        bundledPreferences(folder.path(), liveFolder.path(), copies[2].path, models.speechExecutable);

    for (const QDir& into : {folder, liveFolder}) {
        createMissingDirectories(into.path(), calls);
        // Only this seeding writes into the folder, and no preferences exist yet: a temporary file there is
        // what an earlier seeding left when it was killed.
        removeTemporaryLeftovers(into.path(), calls);
    }
    writeAll(copies, preferencesPath(dataDirectory), preferences.encode(), calls);
    return BundledSeed::written;
}
