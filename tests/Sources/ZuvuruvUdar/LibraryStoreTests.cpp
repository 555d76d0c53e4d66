#include "ZuvuruvUdar/LibraryStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "FileInspection.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

// Fails the rename whose destination ends with `target`, as a full disk or an I/O error would.
class FailingRename : public FileSystemCalls {
  public:
    explicit FailingRename(const char* target) : target_(target) {}
    int rename(const char* from, const char* to) const override {
        const size_t n = std::strlen(to), m = std::strlen(target_);
        if (n >= m && std::strcmp(to + n - m, target_) == 0) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystemCalls::rename(from, to);
    }

  private:
    const char* target_;
};

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

Library libraryTitled(const QString& title) {
    Library library;
    library.lectures.append(Lecture::create(title));
    return library;
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

LibraryStore::StoreError::Case storeErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const LibraryStore::StoreError& error) {
        return error.which();
    }
    ADD_FAILURE() << "no StoreError";
    return LibraryStore::StoreError::Case::corruptFile;
}

}  // namespace

TEST(LibraryStore, AFreshDirectoryLoadsEmptyAndTheFirstSaveCreatesIt) {
    QTemporaryDir root;
    const QString dir = root.filePath("data/VintraOffline");
    LibraryStore store(dir);
    const Library empty = store.load();
    EXPECT_EQ(empty.schemaVersion, 1);
    EXPECT_TRUE(empty.lectures.isEmpty());
    EXPECT_FALSE(empty.selectedID.has_value());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("data")));

    const Library library = libraryTitled("first");
    store.save(library, false);
    EXPECT_EQ(modeOf(root.filePath("data")), 0700u);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(store.file()), 0600u);
    EXPECT_EQ(filesIn(dir), QStringList{"library.json"});
    EXPECT_EQ(store.load(), library);
}

TEST(LibraryStore, AnExistingDirectoryKeepsItsMode) {
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    LibraryStore(root.path()).save(Library(), false);
    EXPECT_EQ(modeOf(root.path()), 0755u);
}

TEST(LibraryStore, EachSaveBacksUpThePreviousFileByteForByte) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    store.save(libraryTitled("one"), false);
    const QByteArray first = contents(store.file());
    store.save(libraryTitled("two"), false);
    EXPECT_EQ(contents(store.backupFile()), first);
    const QByteArray second = contents(store.file());
    store.save(libraryTitled("three"), false);
    EXPECT_EQ(contents(store.backupFile()), second);
    EXPECT_EQ(modeOf(store.backupFile()), 0600u);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"library.backup.json", "library.json"}));
}

TEST(LibraryStore, TheFileIsPrettyPrintedWithSortedKeys) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    store.save(Library(), false);
    EXPECT_EQ(contents(store.file()), "{\n  \"lectures\": [],\n  \"schemaVersion\": 1\n}");
}

TEST(LibraryStore, AWidenedBackupIsNarrowedByTheNextSave) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    store.save(libraryTitled("one"), false);
    store.save(libraryTitled("two"), false);
    ::chmod(QFile::encodeName(store.backupFile()).constData(), 0644);
    ::chmod(QFile::encodeName(store.file()).constData(), 0644);
    store.save(libraryTitled("three"), false);
    EXPECT_EQ(modeOf(store.backupFile()), 0600u);
    EXPECT_EQ(modeOf(store.file()), 0600u);
}

TEST(LibraryStore, AnotherSchemaVersionIsNeverOverwritten) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    Library future;
    future.schemaVersion = 2;
    const QByteArray bytes = encodeJsonStrict(future.toJson(), 2);
    put(store.file(), bytes);
    EXPECT_EQ(storeErrorOf([&] { store.load(); }), LibraryStore::StoreError::Case::unsupportedVersion);
    for (bool recovering : {false, true}) {
        EXPECT_EQ(storeErrorOf([&] { store.save(Library(), recovering); }),
                  LibraryStore::StoreError::Case::unsupportedVersion);
    }
    EXPECT_EQ(contents(store.file()), bytes);
    EXPECT_EQ(filesIn(dir.path()), QStringList{"library.json"});
}

TEST(LibraryStore, AnUndecodableFileIsRefusedOrCopiedAside) {
    for (const QByteArray& damaged : {QByteArray(""), QByteArray("{\"schemaVersion\": 1, \"lect"),
                                      QByteArray("{\"schemaVersion\":1}"), QByteArray::fromHex("ff00ff")}) {
        QTemporaryDir dir;
        LibraryStore store(dir.path());
        store.save(libraryTitled("good"), false);
        store.save(libraryTitled("good again"), false);
        const QByteArray backup = contents(store.backupFile());
        put(store.file(), damaged);

        EXPECT_THROW(store.load(), JsonDecodeError);
        EXPECT_EQ(storeErrorOf([&] { store.save(libraryTitled("new"), false); }),
                  LibraryStore::StoreError::Case::corruptFile);
        EXPECT_EQ(contents(store.file()), damaged);

        store.save(libraryTitled("new"), true);
        EXPECT_EQ(store.load().lectures[0].title, "new");
        EXPECT_EQ(contents(store.backupFile()), backup);  // still the last good library
        const QStringList copies = QDir(dir.path()).entryList({"library.corrupt-*"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        static const QRegularExpression name(
            "\\Alibrary\\.corrupt-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json\\z");
        EXPECT_TRUE(name.match(copies[0]).hasMatch()) << copies[0].toStdString();
        EXPECT_EQ(contents(dir.filePath(copies[0])), damaged);
        EXPECT_EQ(modeOf(dir.filePath(copies[0])), 0600u);
    }
}

TEST(LibraryStore, TwoRecoveriesLeaveTwoCopies) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    put(store.file(), "broken one");
    store.save(Library(), true);
    put(store.file(), "broken two");
    store.save(Library(), true);
    EXPECT_EQ(QDir(dir.path()).entryList({"library.corrupt-*"}, QDir::Files).size(), 2);
}

TEST(LibraryStore, AnUnreadableFileFailsLoadAndSaveWithTheReadError) {
    // Root reads any file, so a directory stands in for an unreadable library file.
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkdir("library.json"));
    EXPECT_THROW(store.load(), std::system_error);
    EXPECT_THROW(store.save(Library(), true), std::system_error);
    EXPECT_TRUE(QFileInfo(store.file()).isDir());
}

TEST(LibraryStore, FailedWritesKeepTheOldFile) {
    QTemporaryDir dir;
    LibraryStore plain(dir.path());
    plain.save(libraryTitled("one"), false);
    plain.save(libraryTitled("two"), false);
    const QByteArray current = contents(plain.file());

    const FailingRename mainFails("/library.json");
    EXPECT_THROW(LibraryStore(dir.path(), mainFails).save(libraryTitled("three"), false), std::system_error);
    EXPECT_EQ(contents(plain.file()), current);

    const FailingRename backupFails("/library.backup.json");
    EXPECT_THROW(LibraryStore(dir.path(), backupFails).save(libraryTitled("three"), false),
                 std::system_error);
    EXPECT_EQ(contents(plain.file()), current);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"library.backup.json", "library.json"}));  // no temporaries
    // The first attempt had already backed up the current file before its main write failed.
    EXPECT_EQ(contents(plain.backupFile()), current);
}

TEST(LibraryStore, ANonFiniteNumberWritesNothing) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    Library library = libraryTitled("x");
    library.lectures[0].recordedDuration = std::nan("");
    EXPECT_THROW(store.save(library, false), JsonEncodeError);
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST(LibraryStore, StoreErrorsDescribeThemselvesByKey) {
    using Error = LibraryStore::StoreError;
    EXPECT_EQ(Error(Error::Case::unsupportedVersion).errorDescription(), L10n::t("ui.3542bbc6d9cb0cad"));
    EXPECT_EQ(Error(Error::Case::corruptFile).errorDescription(), L10n::t("ui.f8b48e0550cc8316"));
    EXPECT_EQ(Error(Error::Case::corruptFile), Error(Error::Case::corruptFile));
    EXPECT_FALSE(Error(Error::Case::corruptFile) == Error(Error::Case::unsupportedVersion));
}

TEST(LibraryStore, AFileChangedBehindTheStoresBackIsClassifiedByItsContent) {
    // The store remembers the good file it wrote; a different file of the very same size must still be
    // decoded before the save may replace it.
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    store.save(libraryTitled("Week 1"), false);
    const QByteArray good = contents(store.file());

    QByteArray undecodable = good;
    undecodable[undecodable.size() / 2] = '\x01';
    put(store.file(), undecodable);
    EXPECT_EQ(storeErrorOf([&] { store.save(libraryTitled("Week 2"), false); }),
              LibraryStore::StoreError::Case::corruptFile);
    EXPECT_EQ(contents(store.file()), undecodable);

    QByteArray otherVersion = good;
    const QByteArray version = "\"schemaVersion\": 1";
    const qsizetype at = otherVersion.indexOf(version);
    ASSERT_GE(at, 0);
    otherVersion.replace(at, version.size(), "\"schemaVersion\": 7");
    ASSERT_EQ(otherVersion.size(), good.size());
    put(store.file(), otherVersion);
    EXPECT_EQ(storeErrorOf([&] { store.save(libraryTitled("Week 2"), false); }),
              LibraryStore::StoreError::Case::unsupportedVersion);

    // The remembered file itself is backed up byte for byte, by this store and by another on the folder.
    put(store.file(), good);
    store.save(libraryTitled("Week 2"), false);
    EXPECT_EQ(contents(store.backupFile()), good);
    const QByteArray second = contents(store.file());
    LibraryStore other(dir.path());
    other.save(libraryTitled("Week 3"), false);
    EXPECT_EQ(contents(other.backupFile()), second);
}

TEST(LibraryStore, AFifoInTheLibrarysPlaceFailsAtOnce) {
    QTemporaryDir dir;
    LibraryStore store(dir.path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(store.file()).constData(), 0600), 0);
    EXPECT_TRUE(finishesBesideFifo(store.file(), [&] { EXPECT_THROW(store.load(), std::system_error); }));
    EXPECT_TRUE(finishesBesideFifo(store.file(), [&] {
        EXPECT_THROW(store.save(libraryTitled("Week 1"), false), std::system_error);
    }));
}
