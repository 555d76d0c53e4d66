// ctest-label: models
// The download loop against the stand-in: cache checks, partial files, resumption, verification, the
// download links, and the retry decision after a failed request.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <atomic>

#include "Services/BootClockSleep.h"
#include "commerce/ModelInstallerHarness.h"
#include "commerce/ModelStoreFiles.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

using Kind = FileReply::Kind;
const std::string linksPath = std::string(FakeCommerceServer::pathPrefix) + "/zavren/models/download";
constexpr std::int64_t size = 40000;  // three requests of 16 KiB

std::int64_t rangeStart(const std::string& header) {
    return std::stoll(header.substr(6, header.find('-') - 6));
}

struct Loop : ::testing::Test {
    ModelInstallerHarness harness;
    QString cache;
    QString part;
    QString cipher;

    void oneFile(std::int64_t bytes = size, const std::function<void(nlohmann::json&)>& change = {}) {
        harness.addModel(QStringLiteral("primary"), "speech", {{"enc", "enc.bin", bytes, 7}},
                         {QStringLiteral("directory"), std::nullopt}, change);
        cache = harness.cacheDirectory("speech");
        part = cache + QStringLiteral("/enc.part");
        cipher = cache + QStringLiteral("/enc.cipher");
    }
    QByteArray content(std::int64_t from, std::int64_t count) const {
        return QByteArray::fromStdString(fakeModelBytes(7, from, count));
    }
    std::vector<std::int64_t> starts() const {
        std::vector<std::int64_t> result;
        for (const auto& [id, range] : harness.server.rangeLog()) result.push_back(rangeStart(range));
        return result;
    }
    void layOutCache() {
        makeDirectory(harness.root);
        makeDirectory(harness.root + QStringLiteral("/encrypted"));
        makeDirectory(cache);
    }
    void expectStoreReady() {
        const auto snapshot = harness.snapshot();
        EXPECT_FALSE(snapshot.running);
        EXPECT_FALSE(snapshot.runtime);
        const QStringList left = QDir(harness.root + QStringLiteral("/runtime")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& name : left) EXPECT_FALSE(present(harness.root + QStringLiteral("/runtime/") + name + QStringLiteral("/primary"))) << name.toStdString();
        const int fd = ::open(QFile::encodeName(harness.root + QStringLiteral("/.download.lock")).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
};

}  // namespace

TEST_F(Loop, RequestsChainExactlyAndGrowWithTheRate) {
    oneFile(600 * 1024);
    harness.start();
    const RuntimeModels models = harness.prepare();
    EXPECT_EQ(readFile(models.runtimeDirectory + QStringLiteral("/primary/enc.bin")), content(0, 600 * 1024));
    std::int64_t next = 0;
    const auto log = harness.server.rangeLog();
    ASSERT_GE(log.size(), 2u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string& range = log[i].second;
        const std::int64_t from = rangeStart(range);
        const std::int64_t to = std::stoll(range.substr(range.find('-') + 1));
        EXPECT_EQ(from, next) << range;
        const std::int64_t count = to - from + 1;
        if (i == 0) EXPECT_EQ(count, 16 * 1024);
        if (i + 1 < log.size()) {
            EXPECT_EQ(count % 1024, 0) << range;
            EXPECT_GE(count, 4 * 1024);
            EXPECT_LE(count, 256 * 1024);
        }
        next = to + 1;
    }
    EXPECT_EQ(next, 600 * 1024);
    EXPECT_FALSE(present(part));
    EXPECT_TRUE(present(cipher));
}

TEST_F(Loop, AValidCacheFileWinsOverAStalePartialFile) {
    oneFile();
    harness.start();
    harness.prepare();
    ASSERT_TRUE(finish(harness.installer->cleanupRuntime()));
    writeFile(part, "stale");
    const std::size_t requests = harness.server.rangeLog().size();
    harness.reports.clear();
    harness.prepare();
    EXPECT_EQ(harness.server.rangeLog().size(), requests);
    EXPECT_FALSE(present(part));
    const auto reports = harness.progressSoFar();
    const auto cached = std::find_if(reports.begin(), reports.end(), [](const ModelInstallProgress& p) {
        return p.stage == L10n::t(QStringLiteral("ui.c3ae696a5529bda4"), ModelInstaller::title(QStringLiteral("primary")));
    });
    ASSERT_NE(cached, reports.end());
    EXPECT_EQ(cached->received, size);
    EXPECT_EQ(cached->bytesPerSecond, 0);
}

TEST_F(Loop, AChangedCacheFileIsFetchedAgain) {
    oneFile();
    harness.start();
    harness.prepare();
    ASSERT_TRUE(finish(harness.installer->cleanupRuntime()));
    QByteArray damaged = readFile(cipher);
    damaged[100] = static_cast<char>(damaged[100] ^ 1);
    writeFile(cipher, damaged);
    const std::size_t requests = harness.server.rangeLog().size();
    const RuntimeModels models = harness.prepare();
    EXPECT_GT(harness.server.rangeLog().size(), requests);
    EXPECT_EQ(starts()[requests], 0);
    EXPECT_EQ(readFile(models.runtimeDirectory + QStringLiteral("/primary/enc.bin")), content(0, size));
}

TEST_F(Loop, ACompletePartialFileNeedsNoRequest) {
    oneFile();
    layOutCache();
    writeFile(part, content(0, size));
    harness.start();
    harness.prepare();
    EXPECT_TRUE(harness.server.rangeLog().empty());
    const auto reports = harness.progressSoFar();
    const QString title = ModelInstaller::title(QStringLiteral("primary"));
    std::vector<QString> stages;
    for (const auto& report : reports) stages.push_back(report.stage);
    const auto verifying = std::find(stages.begin(), stages.end(), L10n::t(QStringLiteral("ui.c49bf4ce5d6fa07f"), title));
    ASSERT_NE(verifying, stages.end());
    EXPECT_EQ(*(verifying + 1), L10n::t(QStringLiteral("ui.8131c6f5a114b652"), title, 1, 1));
}

TEST_F(Loop, AnOversizedPartialFileIsEmptiedAndTheNextRunStartsAtZero) {
    oneFile();
    layOutCache();
    writeFile(part, content(0, size + 1));
    // An engine still on an earlier runtime: the cache is not pruned, so the loop meets the partial file.
    const QString earlier = harness.root + QStringLiteral("/runtime/run-0B5D3C3E-1F4A-4C8E-9D2B-7A6F5E4D3C2B");
    makeDirectory(harness.root + QStringLiteral("/runtime"));
    makeDirectory(earlier);
    writeFile(earlier + QStringLiteral("/.owner"), {});
    int engine = ::open(QFile::encodeName(earlier + QStringLiteral("/.owner")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(engine, LOCK_SH | LOCK_NB), 0);
    harness.start();
    EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.aee6405ac778fe71"));
    EXPECT_TRUE(present(part));
    EXPECT_EQ(readFile(part).size(), 0);
    EXPECT_TRUE(harness.server.rangeLog().empty());
    ::close(engine);
    expectStoreReady();
    harness.prepare();
    EXPECT_EQ(starts().front(), 0);
}

TEST_F(Loop, AWrongDigestDeletesThePartialFile) {
    oneFile(size, [](nlohmann::json& payload) { payload["files"][0]["sha256"] = std::string(64, 'e'); });
    harness.start();
    EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.899c8015461c624d"));
    EXPECT_FALSE(present(part));
    EXPECT_FALSE(present(cipher));
    expectStoreReady();
}

TEST_F(Loop, AnInterruptedRunResumesWithoutFetchingAByteTwice) {
    oneFile();
    harness.start();
    harness.server.scriptFile("enc", {Kind::exact});
    harness.server.scriptFile("enc", {Kind::stallBody, 0, 200, std::chrono::milliseconds(30000)});
    Cancel cancel = ServiceCancellation::make();
    Running<RuntimeModels> running(harness.installer->prepare(harness.progress(), cancel));
    ASSERT_TRUE(spinUntil([&] { return harness.server.fileCalls("enc") == 2; }));
    cancel->cancel();
    EXPECT_THROW(running.result(), OperationCancelled);
    EXPECT_EQ(readFile(part), content(0, 16 * 1024));
    expectStoreReady();
    harness.prepare();
    const auto log = starts();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], 16 * 1024);
}

TEST_F(Loop, UntrustedOrIncompleteLinksEndItBeforeAnyRequest) {
    oneFile();
    harness.start();
    for (const LinkReply reply : {LinkReply::http, LinkReply::userInfo, LinkReply::fragment, LinkReply::foreignOrigin,
                                  LinkReply::omitId, LinkReply::pastExpiry}) {
        harness.server.scriptLinks(reply);
        EXPECT_EQ(errorOf(harness.prepareFailure()), CommerceError::invalidResponse()) << static_cast<int>(reply);
        EXPECT_TRUE(harness.server.rangeLog().empty()) << static_cast<int>(reply);
    }
    expectStoreReady();
}

TEST_F(Loop, AnExpiringLinkSetIsAskedForAgainBeforeUse) {
    oneFile();
    harness.start();
    harness.server.setLinkLifetime(30);
    harness.prepare();
    EXPECT_GE(harness.server.rangeLog().size(), 2u);
    EXPECT_EQ(harness.server.calls(linksPath), static_cast<int>(harness.server.rangeLog().size()));
}

// --- retries ------------------------------------------------------------------------------------------

TEST_F(Loop, TransportFailuresPauseOneTwoThreeSecondsThenEndIt) {
    oneFile();
    harness.start();
    for (int i = 0; i < 4; ++i) harness.server.scriptFile("enc", {Kind::closeAfter, 1000});
    EXPECT_EQ(errorOf(harness.prepareFailure()), CommerceError::network());
    EXPECT_EQ(harness.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(2),
                                                                      std::chrono::seconds(3)}));
    EXPECT_EQ(readFile(part), content(0, 4000));
    EXPECT_EQ(starts(), (std::vector<std::int64_t>{0, 1000, 2000, 3000}));
    expectStoreReady();
}

TEST_F(Loop, ASuccessfulRequestResetsTheCounter) {
    oneFile();
    harness.start();
    harness.server.scriptFile("enc", {Kind::closeAfter, 100});
    harness.server.scriptFile("enc", {Kind::closeAfter, 100});
    harness.server.scriptFile("enc", {Kind::exact});
    for (int i = 0; i < 3; ++i) harness.server.scriptFile("enc", {Kind::closeAfter, 100});
    const RuntimeModels models = harness.prepare();
    using std::chrono::seconds;
    EXPECT_EQ(harness.pauses, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(1), seconds(2), seconds(3)}));
    EXPECT_EQ(readFile(models.runtimeDirectory + QStringLiteral("/primary/enc.bin")), content(0, size));
}

TEST_F(Loop, RefusedLinksAreRenewedWithoutAPauseThreeTimes) {
    oneFile();
    harness.start();
    for (int i = 0; i < 4; ++i) harness.server.scriptFile("enc", {Kind::status, 0, 403});
    const CommerceError error = errorOf(harness.prepareFailure());
    EXPECT_EQ(error, CommerceError::service(403, L10n::t(QStringLiteral("ui.3e078704ee5499d9"))));
    EXPECT_EQ(harness.server.calls(linksPath), 4);
    EXPECT_TRUE(harness.pauses.empty());
    expectStoreReady();
}

TEST_F(Loop, RefusalsAndTransportFailuresShareOneCounter) {
    oneFile();
    harness.start();
    harness.server.scriptFile("enc", {Kind::status, 0, 403});
    harness.server.scriptFile("enc", {Kind::closeAfter, 0});
    harness.server.scriptFile("enc", {Kind::closeAfter, 0});
    harness.server.scriptFile("enc", {Kind::status, 0, 403});
    EXPECT_EQ(errorOf(harness.prepareFailure()).serviceCode(), 403);
    EXPECT_EQ(harness.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(3)}));
}

TEST_F(Loop, BusyAndFailingServersAreNotRetried) {
    oneFile();
    harness.start();
    for (const int status : {429, 503}) {
        harness.server.scriptFile("enc", {Kind::status, 0, status});
        EXPECT_EQ(errorOf(harness.prepareFailure()), keyed("ui.70ccece7de75d443")) << status;
    }
    EXPECT_TRUE(harness.pauses.empty());
    expectStoreReady();
}

TEST_F(Loop, AFailureAfterTheLastByteGoesOnToVerification) {
    oneFile(10000);
    harness.start();
    harness.server.scriptFile("enc", {Kind::cutAfterLast});
    const RuntimeModels models = harness.prepare();
    EXPECT_EQ(harness.server.rangeLog().size(), 1u);
    EXPECT_EQ(harness.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)}));
    EXPECT_EQ(readFile(models.runtimeDirectory + QStringLiteral("/primary/enc.bin")), content(0, 10000));
}

TEST_F(Loop, CancellationDuringAPauseEndsItAtOnce) {
    oneFile();
    auto pausing = std::make_shared<std::atomic<bool>>(false);
    harness.seams.sleep = [pausing](std::chrono::milliseconds, Cancel cancel) -> QCoro::Task<> {
        *pausing = true;
        auto waiting = sleepOnBootClock(std::chrono::hours(1), cancel);
        co_await waiting;
    };
    harness.start();
    harness.server.scriptFile("enc", {Kind::closeAfter, 500});
    Cancel cancel = ServiceCancellation::make();
    Running<RuntimeModels> running(harness.installer->prepare(harness.progress(), cancel));
    ASSERT_TRUE(spinUntil([&] { return pausing->load(); }));
    cancel->cancel();
    EXPECT_THROW(running.result(), OperationCancelled);
    EXPECT_EQ(readFile(part), content(0, 500));
    expectStoreReady();
}
