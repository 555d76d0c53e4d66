// ctest-label: models
// One ranged request against the stand-in's TLS file host: every reply it must refuse, the bytes it
// writes, time-outs, cancellation and progress.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "Services/ModelRangeTransfer.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/ModelStoreFiles.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

constexpr std::int64_t fileSize = 3 * 1048576 + 123;
const std::string digest(64, 'd');

CommerceError notTheRange() {
    return CommerceError::message(L10n::t(QStringLiteral("ui.70ccece7de75d443")));
}

struct Transfer : ::testing::Test {
    QCoreApplication& application = commerceTestApplication();
    FakeCommerceServer server;
    FakeModelFile file = server.addModelFile("weights", fileSize, 42);
    QTemporaryDir directory;
    QString partial = directory.path() + QStringLiteral("/weights.part");
    int fd = -1;
    std::vector<std::int64_t> positions;
    ModelTransferTimeouts timeouts{std::chrono::milliseconds(20000), std::chrono::milliseconds(20000),
                                   std::chrono::milliseconds(60000)};

    Transfer() { fd = ::open(QFile::encodeName(partial).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600); }
    ~Transfer() override { ::close(fd); }

    QUrl link() const {
        return QUrl(QString::fromStdString(server.fileLink(digest, "weights", std::time(nullptr) + 600)));
    }
    QCoro::Task<> start(ModelRange range, Cancel cancel = nullptr, ModelRangeTransfer::Progress progress = {}) {
        if (!progress) progress = [this](std::int64_t position) { positions.push_back(position); };
        return ModelRangeTransfer::run(link(), range, fd, progress, testTransport().ssl, timeouts,
                                       [] { return std::chrono::steady_clock::now(); }, cancel);
    }
    // The error a transfer of `range` ends with, none on success.
    std::optional<CommerceError> outcome(ModelRange range) {
        try {
            finish(start(range));
            return std::nullopt;
        } catch (const CommerceError& error) {
            return error;
        }
    }
    QByteArray written() const { return readFile(partial); }
    QByteArray expected(std::int64_t offset, std::int64_t count) const {
        return QByteArray::fromStdString(fakeModelBytes(42, offset, count));
    }
};

}  // namespace

TEST_F(Transfer, WritesExactlyTheRequestedRange) {
    EXPECT_EQ(outcome({0, 1048576, fileSize}), std::nullopt);
    EXPECT_EQ(outcome({1048576, fileSize - 1048576, fileSize}), std::nullopt);
    EXPECT_EQ(written(), expected(0, fileSize));
    const auto log = server.rangeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].second, "bytes=0-1048575");
    EXPECT_EQ(log[1].second, "bytes=1048576-" + std::to_string(fileSize - 1));
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), fileSize);
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().header("accept-encoding"), "identity");
    EXPECT_FALSE(requests.back().hasHeader("cookie"));
}

TEST_F(Transfer, RefusesEveryReplyButTheRange) {
    using Kind = FileReply::Kind;
    struct Case {
        const char* what;
        FileReply reply;
        ModelRange range;
        std::optional<CommerceError> error;
        std::int64_t bytesWritten;
    };
    const ModelRange part{0, 1024, fileSize};
    const ModelRange whole{0, fileSize, fileSize};
    const std::vector<Case> cases{
        {"wrong total", {Kind::wrongTotal}, part, notTheRange(), 0},
        {"200 for the whole file", {Kind::whole200}, whole, std::nullopt, fileSize},
        {"200 for a part", {Kind::whole200}, part, notTheRange(), 0},
        {"200 with the part", {Kind::part200}, part, notTheRange(), 0},
        {"no Content-Range", {Kind::noContentRange}, part, notTheRange(), 0},
        {"302", {Kind::redirect}, part, notTheRange(), 0},
        {"gzip", {Kind::gzip}, part, notTheRange(), 0},
        {"announced length", {Kind::wrongLength}, part, notTheRange(), 0},
        {"429", {Kind::status, 0, 429}, part, notTheRange(), 0},
        {"503", {Kind::status, 0, 503}, part, notTheRange(), 0},
        {"403", {Kind::status, 0, 403}, part, CommerceError::service(403, L10n::t(QStringLiteral("ui.3e078704ee5499d9"))), 0},
        {"one byte less", {Kind::oneLess}, part, CommerceError::invalidResponse(), 1023},
        {"closed after 100 bytes", {Kind::closeAfter, 100}, part, CommerceError::network(), 100},
        {"cut after the last byte", {Kind::cutAfterLast}, part, CommerceError::network(), 1024},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        server.scriptFile("weights", c.reply);
        EXPECT_EQ(outcome(c.range), c.error) << c.what;
        EXPECT_EQ(written(), expected(0, c.bytesWritten)) << c.what;
    }
}

TEST_F(Transfer, OneByteTooManyLeavesAtMostTheCount) {
    server.scriptFile("weights", {FileReply::Kind::oneMore});
    EXPECT_EQ(outcome({0, 2 * 1048576, fileSize}), CommerceError::invalidResponse());
    EXPECT_LE(written().size(), 2 * 1048576);
    EXPECT_EQ(written(), expected(0, written().size()));
}

TEST_F(Transfer, ABadOrRevokedLinkIsRefused) {
    const QUrl good = link();
    server.revokeLinks();
    try {
        finish(ModelRangeTransfer::run(good, {0, 10, fileSize}, fd, {}, testTransport().ssl, timeouts,
                                       [] { return std::chrono::steady_clock::now(); }, nullptr));
        ADD_FAILURE();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error.serviceCode(), 403);
    }
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(Transfer, StallsEndWithTheTimeOuts) {
    timeouts = {std::chrono::milliseconds(300), std::chrono::milliseconds(300), std::chrono::milliseconds(20000)};
    server.scriptFile("weights", {FileReply::Kind::stallHead, 0, 200, std::chrono::milliseconds(20000)});
    EXPECT_EQ(outcome({0, 1024, fileSize}), CommerceError::network());
    server.scriptFile("weights", {FileReply::Kind::stallBody, 0, 200, std::chrono::milliseconds(20000)});
    EXPECT_EQ(outcome({0, 1024, fileSize}), CommerceError::network());
    timeouts = {std::chrono::milliseconds(20000), std::chrono::milliseconds(20000), std::chrono::milliseconds(300)};
    server.scriptFile("weights", {FileReply::Kind::stallBody, 0, 200, std::chrono::milliseconds(20000)});
    EXPECT_EQ(outcome({0, 1024, fileSize}), CommerceError::network());
}

TEST_F(Transfer, CancellationWinsOverEveryOtherOutcome) {
    Cancel before = ServiceCancellation::make();
    before->cancel();
    EXPECT_THROW(finish(start({0, 1024, fileSize}, before)), OperationCancelled);
    EXPECT_EQ(server.fileCalls("weights"), 0);

    // Cancelled while the body streams, then the overflow is recorded: still a cancellation.
    server.scriptFile("weights", {FileReply::Kind::oneMore});
    Cancel during = ServiceCancellation::make();
    EXPECT_THROW(finish(start({0, fileSize - 1, fileSize}, during, [during](std::int64_t) { during->cancel(); })),
                 OperationCancelled);

    server.scriptFile("weights", {FileReply::Kind::stallBody, 0, 200, std::chrono::milliseconds(20000)});
    Cancel stalled = ServiceCancellation::make();
    Running<void> running(start({0, 1024, fileSize}, stalled));
    ASSERT_TRUE(spinUntil([&] { return server.fileCalls("weights") == 2; }));
    stalled->cancel();
    EXPECT_THROW(running.result(), OperationCancelled);
}
