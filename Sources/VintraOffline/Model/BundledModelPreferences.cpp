#include "Model/BundledModelPreferences.h"

#include <QDir>
#include <QFileInfo>

#include "Services/Preferences.h"
#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/MissingDirectories.h"

BundledSeed seedBundledModelPreferences(const QString& dataDirectory, const BundledModels& models) {
    const QString path = QDir(dataDirectory).filePath(QStringLiteral("preferences.json"));
    // Any file, even one that does not decode, is the user's: the application keeps a rejected one aside.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) return BundledSeed::alreadyChosen;
    Preferences preferences;
    preferences.useLicensedModels = false;
    preferences.modelPath = models.modelFolder;
    preferences.realtimeModelPath = models.modelFolder;
    preferences.companionModelPath = models.phraseTable;
    preferences.partialTranslationModelPath = models.phraseTable;
    preferences.speechExecutable = models.speechExecutable;
    // The bundled model knows English; what the speakers play is what it is shown.
    preferences.lastSourceLanguage = LectureLanguage::English;
    preferences.lastTargetLanguage = LectureLanguage::French;
    preferences.audioSource = AudioSource::system;
    // The application starts its own engines at launch, as after a managed connection: the window has no
    // connect control of its own, so a first start would otherwise have no way to reach the engines.
    preferences.hasConnectedBefore = true;
    preferences.lastConnectionWasManaged = true;
    createMissingDirectories(dataDirectory);
    writeFileAtomically(path, preferences.encode());
    return BundledSeed::written;
}
