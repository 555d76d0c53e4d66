// ctest-label: models
// A whole model preparation against the stand-in: manifests, downloads, installation, reuse and the
// store left behind.
#include <gtest/gtest.h>

#include <sys/file.h>

#include "commerce/ModelInstallerHarness.h"
#include "commerce/ModelStoreFiles.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

const std::string manifestPath = std::string(FakeCommerceServer::pathPrefix) + "/zavren/models/manifest";
const std::string linksPath = std::string(FakeCommerceServer::pathPrefix) + "/zavren/models/download";

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

struct Preparation : ::testing::Test {
    ModelInstallerHarness harness;

    void twoModels() {
        harness.addModel(QStringLiteral("primary"), "speech",
                         {{"enc", "a/b/c.bin", 40000, 1}, {"vocab", "vocab.txt", 3000, 2}});
        harness.addModel(QStringLiteral("companion"), "companion", {{"weights", "weights.bin", 20000, 3}},
                         {QStringLiteral("file"), QStringLiteral("weights")});
    }
    // Every failure leaves no new runtime directory, `running` false and the lock free.
    void expectStoreReady() {
        const auto snapshot = harness.snapshot();
        EXPECT_FALSE(snapshot.running);
        const QString runtime = harness.root + QStringLiteral("/runtime");
        const QStringList left = QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!snapshot.runtime) {
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        }
        const int fd = ::open(QFile::encodeName(harness.root + QStringLiteral("/.download.lock")).constData(),
                              O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            ::close(fd);
        }
    }
};

}  // namespace

TEST_F(Preparation, InstallsATwoModelReleaseAndHandsItOutAgain) {
    twoModels();
    harness.start();
    const RuntimeModels models = harness.prepare();
    ASSERT_EQ(models.paths.size(), 2u);
    const QString run = models.runtimeDirectory;
    EXPECT_TRUE(run.startsWith(harness.root + QStringLiteral("/runtime/run-")));
    EXPECT_EQ(models.paths.at(QStringLiteral("primary")), run + QStringLiteral("/primary"));
    EXPECT_EQ(models.paths.at(QStringLiteral("companion")), run + QStringLiteral("/companion/weights.bin"));
    EXPECT_EQ(readFile(run + QStringLiteral("/primary/a/b/c.bin")), QByteArray::fromStdString(fakeModelBytes(1, 0, 40000)));
    EXPECT_EQ(readFile(run + QStringLiteral("/companion/weights.bin")), QByteArray::fromStdString(fakeModelBytes(3, 0, 20000)));
    EXPECT_EQ(modeOf(run + QStringLiteral("/primary/a")), 0700u);
    EXPECT_EQ(modeOf(run + QStringLiteral("/primary/a/b")), 0700u);
    EXPECT_EQ(modeOf(run + QStringLiteral("/primary/a/b/c.bin")) & 077, 0u);
    // The marker is share-locked by the installer: an exclusive lock is refused.
    {
        const int fd = ::open(QFile::encodeName(run + QStringLiteral("/.owner")).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
        ::close(fd);
    }
    const auto reports = harness.progressSoFar();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (ModelInstallProgress{L10n::t(QStringLiteral("ui.17460ffa6e707693")), 0, 0, 0}));
    EXPECT_EQ(reports.back().stage, L10n::t(QStringLiteral("ui.80220a249334036f")));
    EXPECT_EQ(reports.back().received, 63000);
    EXPECT_EQ(reports.back().total, 63000);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].received, reports[i].received) << i;

    // Unchanged: the same installation, nothing fetched again.
    const int fileRequests = static_cast<int>(harness.server.rangeLog().size());
    harness.reports.clear();
    EXPECT_EQ(harness.prepare(), models);
    EXPECT_EQ(static_cast<int>(harness.server.rangeLog().size()), fileRequests);
    const auto again = harness.progressSoFar();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].stage, L10n::t(QStringLiteral("ui.aad06098ca1868f4")));
    EXPECT_EQ(again[2].stage, L10n::t(QStringLiteral("ui.80220a249334036f")));

    // An installed file changed in place: a fresh runtime directory, the old one gone. (The installed file
    // may share the cache file's inode; the cache check then finds the damage and fetches it again.)
    writeFile(run + QStringLiteral("/primary/vocab.txt"), "changed");
    const RuntimeModels fresh = harness.prepare();
    EXPECT_NE(fresh.runtimeDirectory, run);
    EXPECT_FALSE(present(run));
    EXPECT_EQ(readFile(fresh.runtimeDirectory + QStringLiteral("/primary/vocab.txt")),
              QByteArray::fromStdString(fakeModelBytes(2, 0, 3000)));
    // A deleted one, too.
    ASSERT_EQ(::unlink(QFile::encodeName(fresh.runtimeDirectory + QStringLiteral("/companion/weights.bin")).constData()), 0);
    EXPECT_NE(harness.prepare().runtimeDirectory, fresh.runtimeDirectory);
}

TEST_F(Preparation, CachedManifestsSpareTheRequestAndAreRewrittenAsTheyWere) {
    twoModels();
    harness.start();
    harness.prepare();
    const int manifests = harness.server.calls(manifestPath);
    EXPECT_EQ(manifests, 2);
    const QString cached = harness.root + QStringLiteral("/encrypted/speech.jws");
    const QByteArray before = readFile(cached);
    EXPECT_TRUE(finish(harness.installer->cleanupRuntime()));
    harness.prepare();
    EXPECT_EQ(harness.server.calls(manifestPath), manifests);
    EXPECT_EQ(readFile(cached), before);
}

TEST_F(Preparation, AnExpiredCachedManifestIsAskedForAgain) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}}, {QStringLiteral("directory"), std::nullopt},
                     [](nlohmann::json& payload) {
                         payload["schemaVersion"] = 1;
                         payload["issuedAt"] = ModelInstallerHarness::now() - 100;
                         payload["expiresAt"] = ModelInstallerHarness::now() - 1;
                     });
    harness.start();
    // The served manifest is expired too: fetched, then refused.
    EXPECT_EQ(errorOf(harness.prepareFailure()), CommerceError::invalidResponse());
    EXPECT_EQ(harness.server.calls(manifestPath), 1);
    // A cached copy that expired is not relied on: a valid one is fetched in its place.
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}});
    writeFile(harness.root + QStringLiteral("/encrypted/speech.jws"), "not a token");
    harness.prepare();
    EXPECT_EQ(harness.server.calls(manifestPath), 2);
}

TEST_F(Preparation, AManifestWithoutTheEntryFileLeavesTheCacheAsItWas) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}},
                     {QStringLiteral("file"), QStringLiteral("missing")});
    harness.start();
    makeDirectory(harness.root);
    makeDirectory(harness.root + QStringLiteral("/encrypted"));
    writeFile(harness.root + QStringLiteral("/encrypted/speech.jws"), "earlier");
    EXPECT_EQ(errorOf(harness.prepareFailure()), CommerceError::invalidResponse());
    EXPECT_EQ(readFile(harness.root + QStringLiteral("/encrypted/speech.jws")), QByteArray("earlier"));
    expectStoreReady();
}

TEST_F(Preparation, FreeSpaceMustCoverWhatIsMissingTheInstallationAndTheMargin) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 10000, 1}});
    harness.start();
    // Nothing present: 10,000 to download, 10,000 installed, and the margin.
    harness.freeBytes = 20000 + DownloadingModelInstaller::freeSpaceMargin - 1;
    EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.73a202cc288c90f1"));
    EXPECT_TRUE(harness.server.rangeLog().empty());
    EXPECT_EQ(harness.server.calls(linksPath), 0);
    expectStoreReady();
    harness.freeBytes += 1;
    EXPECT_NO_THROW(harness.prepare());
}

TEST_F(Preparation, OnePreparationAtATime) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 10000, 1}});
    harness.start();
    harness.server.hold(linksPath, 1);
    Running<RuntimeModels> first(harness.installer->prepare(harness.progress(), nullptr));
    ASSERT_TRUE(spinUntil([&] { return harness.server.held(linksPath) == 1; }));
    EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.0ef00577324e58c7"));
    try {
        finish(harness.installer->clearCache(nullptr));
        ADD_FAILURE();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, keyed("ui.1f11f06b793e1784"));
    }
    EXPECT_NO_THROW(finish(harness.installer->cleanAbandonedRuntime()));
    EXPECT_TRUE(harness.snapshot().running);
    harness.server.release(linksPath);
    EXPECT_EQ(first.result().paths.size(), 1u);
    EXPECT_FALSE(harness.snapshot().running);
}

TEST_F(Preparation, AnEngineOnTheCurrentRuntimeKeepsItUntilItLetsGo) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}});
    harness.start();
    const RuntimeModels models = harness.prepare();
    const int engine = ::open(QFile::encodeName(models.runtimeDirectory + QStringLiteral("/.owner")).constData(),
                              O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(engine, LOCK_SH | LOCK_NB), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(finish(harness.installer->cleanupRuntime()));
        EXPECT_TRUE(harness.snapshot().holdsMarker);
        // The installer's shared lock is still held: our exclusive probe is refused even without the engine.
    }
    // The prepared state is forgotten, so a preparation must release the runtime, and cannot.
    EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.a013d8dd7ef7ae40"));
    EXPECT_TRUE(present(models.runtimeDirectory));
    ::close(engine);
    {
        const int probe = ::open(QFile::encodeName(models.runtimeDirectory + QStringLiteral("/.owner")).constData(),
                                 O_RDWR | O_CLOEXEC);
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);  // the installer's own shared lock
        ::close(probe);
    }
    EXPECT_TRUE(finish(harness.installer->cleanupRuntime()));
    EXPECT_FALSE(present(models.runtimeDirectory));
}

TEST_F(Preparation, ClearingTheCacheRemovesDownloadsOnlyAndRefusesALink) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}});
    harness.start();
    const RuntimeModels models = harness.prepare();
    finish(harness.installer->clearCache(nullptr));
    EXPECT_FALSE(present(harness.root + QStringLiteral("/encrypted")));
    EXPECT_TRUE(present(models.runtimeDirectory + QStringLiteral("/primary/enc.bin")));
    EXPECT_TRUE(present(harness.root + QStringLiteral("/.download.lock")));
    const QString elsewhere = harness.data.path() + QStringLiteral("/elsewhere");
    makeDirectory(elsewhere);
    writeFile(elsewhere + QStringLiteral("/keep"), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(harness.root + QStringLiteral("/encrypted")).constData()),
              0);
    EXPECT_ANY_THROW(finish(harness.installer->clearCache(nullptr)));
    EXPECT_TRUE(present(elsewhere + QStringLiteral("/keep")));
}

TEST_F(Preparation, WithoutASessionTheManifestRequestEndsIt) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}});
    harness.start(false);
    EXPECT_EQ(errorOf(harness.prepareFailure()), CommerceError::staleSession());
    expectStoreReady();
}

TEST_F(Preparation, AFailureInTheSecondModelRemovesTheNewRuntimeWithTheFirstInstalled) {
    twoModels();
    harness.start();
    harness.server.scriptFile("weights", {FileReply::Kind::status, 0, 429});
    EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.70ccece7de75d443"));
    EXPECT_FALSE(harness.snapshot().runtime);
    expectStoreReady();
    // The first model's verified downloads stay for the next preparation.
    EXPECT_TRUE(present(harness.cacheDirectory("speech") + QStringLiteral("/enc.cipher")));
}

TEST_F(Preparation, ANewInstallerHoldsNothingAndAGoneOneReleasesItsMarker) {
    harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", 1000, 1}});
    harness.start();
    EXPECT_TRUE(finish(harness.installer->cleanupRuntime()));
    const auto fresh = harness.snapshot();
    EXPECT_FALSE(fresh.running || fresh.runtime || fresh.holdsMarker || fresh.prepared);
    const RuntimeModels models = harness.prepare();
    harness.installer.reset();
    const int probe = ::open(QFile::encodeName(models.runtimeDirectory + QStringLiteral("/.owner")).constData(),
                             O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    // Nothing on disk was removed with it; the next start's sweep does that.
    EXPECT_TRUE(present(models.runtimeDirectory + QStringLiteral("/primary/enc.bin")));
}
