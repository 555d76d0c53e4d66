// ctest-label: models
// The model store's download lock, the removal that never follows a link, and the two pruning passes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/file.h>

#include "Services/ModelStorageCleanup.h"
#include "Services/ModelStoreLock.h"
#include "Services/ModelTreeRemoval.h"
#include "commerce/ModelStoreFiles.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

const QString runA = QStringLiteral("run-0B5D3C3E-1F4A-4C8E-9D2B-7A6F5E4D3C2B");
const QString runB = QStringLiteral("run-1C6E4D4F-2A5B-4D9F-8E3C-8B7A6F5E4D3C");
const QString runC = QStringLiteral("run-2D7F5E5A-3B6C-4EAA-9F4D-9C8B7A6F5E4D");
const QString digestDir = QString(64, QLatin1Char('a'));
const QString tmpName = QStringLiteral("3E8A9B0C-4D5E-4F6A-8B7C-9D0E1F2A3B4C.tmp");

// Another holder of a file's flock: a second open description, as an engine guardian's would be.
struct Holder {
    int fd = -1;
    Holder(const QString& path, int operation) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << path.toStdString();
    }
    ~Holder() {
        if (fd >= 0) ::close(fd);
    }
};

struct Store : ::testing::Test {
    QTemporaryDir temporary;
    QString root = temporary.path() + QStringLiteral("/models");
    Store() { makeDirectory(root); }
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }
    void runtimeDirectory(const QString& name, bool marker) {
        makeDirectory(at(QStringLiteral("runtime/") + name));
        writeFile(at(QStringLiteral("runtime/") + name + QStringLiteral("/primary.bin")), "model");
        if (marker) writeFile(at(QStringLiteral("runtime/") + name + QStringLiteral("/.owner")), {});
    }
};

}  // namespace

TEST_F(Store, TheDownloadLockIsExclusiveAndItsFileStays) {
    std::optional<ModelStoreLock> first(ModelStoreLock::acquire(root));
    try {
        ModelStoreLock::acquire(root);
        ADD_FAILURE() << "second lock granted";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::message(L10n::t(QStringLiteral("ui.aa1336a0677464a0"))));
    }
    first.reset();
    EXPECT_NO_THROW(ModelStoreLock::acquire(root));
    EXPECT_TRUE(present(at(QStringLiteral(".download.lock"))));
}

TEST_F(Store, RemovalTakesALinkAsALinkAndNeverItsTarget) {
    const QString outside = temporary.path() + QStringLiteral("/outside");
    makeDirectory(outside);
    writeFile(outside + QStringLiteral("/precious"), "keep");
    runtimeDirectory(runA, false);
    const QString linkPath = at(QStringLiteral("runtime/") + runA + QStringLiteral("/escape"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linkPath).constData()), 0);
    ModelTreeRemoval::remove(at(QStringLiteral("runtime/") + runA));
    EXPECT_FALSE(present(at(QStringLiteral("runtime/") + runA)));
    EXPECT_EQ(readFile(outside + QStringLiteral("/precious")), QByteArray("keep"));
    // A top-level link is removed itself, too.
    const QString topLink = at(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(topLink).constData()), 0);
    ModelTreeRemoval::remove(topLink);
    EXPECT_FALSE(present(topLink));
    EXPECT_TRUE(present(outside + QStringLiteral("/precious")));
    EXPECT_NO_THROW(ModelTreeRemoval::remove(at(QStringLiteral("never-there"))));
}

TEST_F(Store, StaleRuntimesRemovesOnlyWhatNobodyHolds) {
    EXPECT_FALSE(ModelStorageCleanup::staleRuntimes(root, std::nullopt));  // no "runtime" yet
    runtimeDirectory(runA, false);  // no marker: a crash left it
    runtimeDirectory(runB, true);   // marker held by an engine
    runtimeDirectory(runC, true);   // the excluded, current one
    makeDirectory(at(QStringLiteral("runtime/run-abc")));
    makeDirectory(at(QStringLiteral("runtime/other")));
    const QString unheld = QStringLiteral("run-3E8A6F6B-4C7D-4FBB-8A5E-AD9C8B7A6F5E");
    runtimeDirectory(unheld, true);  // marker nobody holds
    Holder engine(at(QStringLiteral("runtime/") + runB + QStringLiteral("/.owner")), LOCK_SH);
    EXPECT_TRUE(ModelStorageCleanup::staleRuntimes(root, at(QStringLiteral("runtime/") + runC + QStringLiteral("/"))));
    EXPECT_FALSE(present(at(QStringLiteral("runtime/") + runA)));
    EXPECT_FALSE(present(at(QStringLiteral("runtime/") + unheld)));
    EXPECT_TRUE(present(at(QStringLiteral("runtime/") + runB + QStringLiteral("/primary.bin"))));
    EXPECT_TRUE(present(at(QStringLiteral("runtime/") + runC + QStringLiteral("/primary.bin"))));
    EXPECT_TRUE(present(at(QStringLiteral("runtime/run-abc"))));
    EXPECT_TRUE(present(at(QStringLiteral("runtime/other"))));
}

TEST_F(Store, CachePruningKeepsWhatTheReleaseNeeds) {
    const QByteArray good = "0123456789";
    const QString dir = at(QStringLiteral("encrypted/") + digestDir);
    makeDirectory(dir);
    struct Entry {
        const char* name;
        QByteArray bytes;
        bool kept;
    };
    const std::vector<Entry> entries{
        {"keep.cipher", good, true},                 // expected length
        {"short.cipher", "012345678", false},        // one byte short
        {"grow.part", "01234", true},                // partial, shorter than expected
        {"empty.part", "", false},                   // empty partial
        {"stray.part", "01", false},                 // no size entry for its cache name
        {"notes.txt", "x", true},                    // unknown name
        {"done.part", "0123", false},                // beside a complete, matching cache file
        {"done.cipher", good, true},
        {"bad.part", "0123", true},                  // beside a cache file of the right length but wrong digest
        {"bad.cipher", "9876543210", true},          // right length: its digest is the download loop's to check
    };
    for (const Entry& entry : entries) writeFile(dir + QLatin1Char('/') + QLatin1String(entry.name), entry.bytes);
    writeFile(dir + QLatin1Char('/') + tmpName, "t");
    ModelCacheRetention retention;
    for (const char* id : {"keep", "short", "grow", "empty", "done", "bad"})
        retention.sizes[digestDir][QString::fromLatin1(id) + QStringLiteral(".cipher")] = 10;
    for (const char* id : {"done", "bad"})
        retention.digests[digestDir][QString::fromLatin1(id) + QStringLiteral(".cipher")] = CommerceCrypto::sha256(good);
    ModelStorageCleanup::encryptedCache(root, retention, nullptr);
    for (const Entry& entry : entries) {
        EXPECT_EQ(present(dir + QLatin1Char('/') + QLatin1String(entry.name)), entry.kept) << entry.name;
    }
    EXPECT_FALSE(present(dir + QLatin1Char('/') + tmpName));
}

TEST_F(Store, CachePruningDropsModelsAndManifestsNoLongerNeeded) {
    const QString gone = at(QStringLiteral("encrypted/") + QString(64, QLatin1Char('b')));
    const QString stays = at(QStringLiteral("encrypted/") + QString(64, QLatin1Char('c')));
    const QString upper = at(QStringLiteral("encrypted/") + QString(64, QLatin1Char('B')));
    for (const QString& dir : {gone, stays, upper}) {
        makeDirectory(dir);
        writeFile(dir + QStringLiteral("/x.cipher"), "1");
        writeFile(dir + QStringLiteral("/y.part"), "1");
        writeFile(dir + QLatin1Char('/') + tmpName, "1");
    }
    writeFile(stays + QStringLiteral("/unknown"), "1");
    writeFile(at(QStringLiteral("encrypted/speech.jws")), "token");
    writeFile(at(QStringLiteral("encrypted/old.jws")), "token");
    makeDirectory(at(QStringLiteral("encrypted/dir.jws")));
    writeFile(at(QStringLiteral("encrypted/") + tmpName), "1");
    ModelCacheRetention retention;
    retention.manifests = {QStringLiteral("speech.jws")};
    ModelStorageCleanup::encryptedCache(root, retention, nullptr);
    EXPECT_FALSE(present(gone));
    EXPECT_TRUE(present(stays + QStringLiteral("/unknown")));
    EXPECT_FALSE(present(stays + QStringLiteral("/x.cipher")));
    EXPECT_TRUE(present(upper + QStringLiteral("/x.cipher")));  // not a model cache directory name
    EXPECT_TRUE(present(at(QStringLiteral("encrypted/speech.jws"))));
    EXPECT_FALSE(present(at(QStringLiteral("encrypted/old.jws"))));
    EXPECT_TRUE(present(at(QStringLiteral("encrypted/dir.jws"))));
    EXPECT_FALSE(present(at(QStringLiteral("encrypted/") + tmpName)));
}

TEST(ModelStoreNames, Patterns) {
    EXPECT_TRUE(ModelStorageCleanup::isRuntimeName(runA));
    EXPECT_TRUE(ModelStorageCleanup::isRuntimeName(runA.toLower()));
    EXPECT_FALSE(ModelStorageCleanup::isRuntimeName(QStringLiteral("run-abc")));
    EXPECT_FALSE(ModelStorageCleanup::isRuntimeName(runA + QStringLiteral("0")));
    EXPECT_TRUE(ModelStorageCleanup::isCacheDirectoryName(digestDir));
    EXPECT_FALSE(ModelStorageCleanup::isCacheDirectoryName(QString(64, QLatin1Char('A'))));
    EXPECT_FALSE(ModelStorageCleanup::isCacheDirectoryName(QString(63, QLatin1Char('a'))));
    EXPECT_TRUE(ModelStorageCleanup::isTemporaryName(tmpName));
    EXPECT_FALSE(ModelStorageCleanup::isTemporaryName(QStringLiteral("x.tmp")));
}
