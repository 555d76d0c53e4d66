// ctest-label: app-model
// The first run's preferences: the bundled model files copied into the data directory, checked against
// their checksums and written atomically, and preferences that name the copies as hand-set paths, written
// only into a data directory that has no preferences file.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <set>

#include "Model/BundledModelPreferences.h"
#include "Model/ChecksumList.h"
#include "Services/Preferences.h"
#include "ZuvuruvUdar/BoundedFileRead.h"

namespace {

const QString kFixtures = QStringLiteral(VINTRA_FIXTURE_MODELS_DIR);

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QString sha256Of(const QString& path) {
    return QString::fromLatin1(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Every name in a folder and below it, relative to the folder.
std::set<QString> filesBelow(const QString& folder) {
    std::set<QString> names;
    const QDir root(folder);
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir()) {
            for (const QString& below : filesBelow(entry.filePath()))
                names.insert(entry.fileName() + u'/' + below);
        } else {
            names.insert(root.relativeFilePath(entry.filePath()));
        }
    }
    return names;
}

// The bundled files as a checkout holds them: copies of the shipped fixtures in a folder of the test's
// own, so that a test can damage or remove them; the checksums are the shipped list's.
struct Checkout {
    QTemporaryDir directory;
    BundledModels models;

    Checkout() {
        const QHash<QString, QString> sums =
            parseChecksumList(readAll(kFixtures + QStringLiteral("/SHA256SUMS")));
        const auto bundled = [&](const char* name) {
            const QString fileName = QString::fromLatin1(name);
            QFile::copy(kFixtures + u'/' + fileName, directory.filePath(fileName));
            EXPECT_TRUE(sums.contains(fileName)) << name << " has no line in SHA256SUMS";
            return BundledFile{directory.filePath(fileName), sums.value(fileName)};
        };
        models = {bundled("tiny-ctc-en.gguf"), bundled("tiny-rnnt-en.gguf"), bundled("silero-vad-v6.gguf"),
                  bundled("tiny-ctc-en-phrases.tsv"), QStringLiteral("/opt/bin/speech-engine")};
    }
};

// A data directory that does not exist yet, as on a first start.
struct DataDirectory {
    QTemporaryDir parent;
    QString path = parent.filePath(QStringLiteral("share/VintraOffline"));
    QString preferences() const { return QDir(path).filePath(QStringLiteral("preferences.json")); }
};

TEST(BundledModelPreferences, AFirstStartCopiesTheBundledFilesAndNamesTheCopiesAsHandSetPaths) {
    DataDirectory data;
    std::optional<Checkout> checkout(std::in_place);
    const BundledModels models = checkout->models;
    // What a seeding killed midway left behind goes.
    const QString folder = bundledModelFolder(data.path);
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(QDir(folder).filePath(QStringLiteral("0F4D1E3A-7C1B-4E8A-9D2F-6B5A4C3D2E1F.tmp")), "partial");

    ASSERT_EQ(seedBundledModelPreferences(data.path, models), BundledSeed::written);
    // The profile needs nothing of the checkout any more.
    checkout.reset();

    EXPECT_EQ(filesBelow(data.path),
              (std::set<QString>{"BundledLiveModel/asr.gguf", "BundledLiveModel/vad.gguf", "BundledModel/asr.gguf",
                                 "BundledModel/phrases.tsv", "BundledModel/vad.gguf", "preferences.json"}));
    const PreferencesFileRead read = Preferences::readFile(data.preferences());
    ASSERT_TRUE(read.preferences);
    const Preferences& p = *read.preferences;
    const QString inside = QDir(data.path).absolutePath() + u'/';
    EXPECT_TRUE(p.modelPath.startsWith(inside)) << p.modelPath.toStdString();
    EXPECT_EQ(sha256Of(p.modelPath + QStringLiteral("/asr.gguf")), models.recognition.sha256);
    EXPECT_EQ(sha256Of(p.modelPath + QStringLiteral("/vad.gguf")), models.voiceActivity.sha256);
    // The live preview gets the live model in a folder of its own, with the voice-activity model too.
    EXPECT_TRUE(p.realtimeModelPath.startsWith(inside)) << p.realtimeModelPath.toStdString();
    EXPECT_NE(p.realtimeModelPath, p.modelPath);
    EXPECT_EQ(sha256Of(p.realtimeModelPath + QStringLiteral("/asr.gguf")), models.liveRecognition.sha256);
    EXPECT_EQ(sha256Of(p.realtimeModelPath + QStringLiteral("/vad.gguf")), models.voiceActivity.sha256);
    EXPECT_TRUE(p.companionModelPath.startsWith(inside)) << p.companionModelPath.toStdString();
    EXPECT_EQ(p.partialTranslationModelPath, p.companionModelPath);
    EXPECT_EQ(sha256Of(p.companionModelPath), models.phraseTable.sha256);

    EXPECT_FALSE(p.useLicensedModels);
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

TEST(BundledModelPreferences, AnExistingPreferencesFileIsTheUsersAndNothingIsCopied) {
    // A second start: the first one's copies stay the very files they were, even with the bundle gone.
    {
        DataDirectory data;
        std::optional<Checkout> checkout(std::in_place);
        ASSERT_EQ(seedBundledModelPreferences(data.path, checkout->models), BundledSeed::written);
        const QString model = QDir(bundledModelFolder(data.path)).filePath(QStringLiteral("asr.gguf"));
        const ino_t copied = inodeOf(model);
        const QByteArray preferences = readAll(data.preferences());
        const BundledModels models = checkout->models;
        checkout.reset();
        EXPECT_EQ(seedBundledModelPreferences(data.path, models), BundledSeed::alreadyChosen);
        EXPECT_EQ(inodeOf(model), copied);
        EXPECT_EQ(readAll(data.preferences()), preferences);
    }
    // The user's own file, even one that does not decode, stays as it is and gets no copies beside it.
    const Checkout checkout;
    for (const QByteArray& existing : {Preferences().encode(), QByteArray("{not json")}) {
        QTemporaryDir temporary;
        const QString path = temporary.filePath(QStringLiteral("preferences.json"));
        writeFile(path, existing);
        EXPECT_EQ(seedBundledModelPreferences(temporary.path(), checkout.models), BundledSeed::alreadyChosen);
        EXPECT_EQ(readAll(path), existing);
        EXPECT_EQ(filesBelow(temporary.path()), std::set<QString>{"preferences.json"});
    }
}

TEST(BundledModelPreferences, ABundledFileThatFailsItsChecksumIsNamedAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::function<BundledFile&(BundledModels&)> file;
        std::function<void(const QString& path)> damage;
        const char* error;
    };
    const auto recognition = [](BundledModels& m) -> BundledFile& { return m.recognition; };
    const auto liveRecognition = [](BundledModels& m) -> BundledFile& { return m.liveRecognition; };
    const auto voiceActivity = [](BundledModels& m) -> BundledFile& { return m.voiceActivity; };
    const auto phraseTable = [](BundledModels& m) -> BundledFile& { return m.phraseTable; };
    const Case cases[] = {
        {"a flipped byte", recognition,
         [](const QString& path) {
             QByteArray bytes = readAll(path);
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             writeFile(path, bytes);
         },
         "does not match its checksum"},
        {"the live model with a flipped byte", liveRecognition,
         [](const QString& path) {
             QByteArray bytes = readAll(path);
             bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x10);
             writeFile(path, bytes);
         },
         "does not match its checksum"},
        {"cut short", voiceActivity, [](const QString& path) { writeFile(path, readAll(path).left(4096)); },
         "does not match its checksum"},
        {"one line more", phraseTable,
         [](const QString& path) { writeFile(path, readAll(path) + "extra\tligne\n"); },
         "does not match its checksum"},
        {"missing", phraseTable, [](const QString& path) { QFile::remove(path); }, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataDirectory data;
        Checkout checkout;
        const QString path = c.file(checkout.models).path;
        c.damage(path);
        try {
            seedBundledModelPreferences(data.path, checkout.models);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
            EXPECT_NE(text.find(QFile::encodeName(path).toStdString()), std::string::npos) << text;
        }
        EXPECT_FALSE(QFileInfo::exists(data.path));
    }
}

// Fails every write into the n-th file it creates (ENOSPC, as a full disk does); the rest are the real
// calls.
class FullDisk : public FileSystemCalls {
  public:
    explicit FullDisk(int failingCreation) : failingCreation_(failingCreation) {}
    int open(const char* path, int flags, mode_t mode) const override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        if (fd >= 0 && (flags & O_CREAT) && ++creations_ == failingCreation_) failingFd_ = fd;
        return fd;
    }
    ssize_t write(int fd, const void* buffer, size_t size) const override {
        if (fd == failingFd_) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystemCalls::write(fd, buffer, size);
    }
    int close(int fd) const override {
        if (fd == failingFd_) failingFd_ = -1;
        return FileSystemCalls::close(fd);
    }

  private:
    int failingCreation_;
    mutable int creations_ = 0;
    mutable int failingFd_ = -1;
};

TEST(BundledModelPreferences, ACopyThatCannotBeWrittenIsToldAndLeavesNoFileBehind) {
    const Checkout checkout;
    // The copies are written in order (model, voice activity, phrase table, the live model and its voice
    // activity), the preferences last.
    for (const int failing : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(failing);
        DataDirectory data;
        const FullDisk disk(failing);
        try {
            seedBundledModelPreferences(data.path, checkout.models, disk);
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), ENOSPC);
            EXPECT_NE(std::string(error.what()).find("cannot write"), std::string::npos) << error.what();
        }
        EXPECT_EQ(filesBelow(data.path), std::set<QString>{});
        // The next start tries again from the beginning, and succeeds.
        EXPECT_EQ(seedBundledModelPreferences(data.path, checkout.models), BundledSeed::written);
    }
    // A data directory that cannot be made at all.
    QTemporaryDir temporary;
    const QString blocker = temporary.filePath(QStringLiteral("file"));
    writeFile(blocker, "");
    EXPECT_THROW(seedBundledModelPreferences(blocker + QStringLiteral("/data"), checkout.models),
                 std::system_error);
    EXPECT_EQ(filesBelow(temporary.path()), std::set<QString>{"file"});
}

}  // namespace
