// ctest-label: models
// Measuring and digesting model files through the private-file rules.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "Services/ModelFiles.h"
#include "commerce/ModelStoreFiles.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

CommerceError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "no CommerceError";
    return CommerceError::cancelled();
}

struct ModelFilesTest : ::testing::Test {
    QTemporaryDir directory;
    QString path(const char* name) const { return directory.path() + QLatin1Char('/') + QLatin1String(name); }
};

}  // namespace

TEST_F(ModelFilesTest, DigestsEqualOnePassSha256AcrossTheBlockBoundary) {
    for (const qsizetype size : {qsizetype(0), ModelFiles::blockBytes - 1, ModelFiles::blockBytes, ModelFiles::blockBytes + 1,
                                 3 * ModelFiles::blockBytes + 17}) {
        const QByteArray bytes = pattern(size);
        writeFile(path("f"), bytes);
        EXPECT_EQ(ModelFiles::digest(path("f"), size, nullptr), CommerceCrypto::sha256(bytes)) << size;
        EXPECT_EQ(ModelFiles::digest(path("f"), std::nullopt, nullptr), CommerceCrypto::sha256(bytes)) << size;
        EXPECT_EQ(ModelFiles::size(path("f")), size);
    }
}

TEST_F(ModelFilesTest, RefusesAnyLengthButTheExpected) {
    writeFile(path("empty"), {});
    EXPECT_EQ(errorOf([&] { ModelFiles::digest(path("empty"), 1, nullptr); }), CommerceError::invalidResponse());
    writeFile(path("f"), pattern(10));
    EXPECT_EQ(errorOf([&] { ModelFiles::digest(path("f"), 9, nullptr); }), CommerceError::invalidResponse());
    EXPECT_EQ(errorOf([&] { ModelFiles::digest(path("f"), 11, nullptr); }), CommerceError::invalidResponse());
}

TEST_F(ModelFilesTest, StopsReadingAtTheFirstBlockThatCrossesTheExpectedLength) {
    // A sparse file of 2^36 bytes expected to hold one block less one byte: read to its end, the digest
    // would take minutes; it ends with invalidResponse at the first block.
    writeFile(path("f"), {});
    ASSERT_EQ(::truncate(QFile::encodeName(path("f")).constData(), 68719476736LL), 0);
    EXPECT_EQ(errorOf([&] { ModelFiles::digest(path("f"), ModelFiles::blockBytes - 1, nullptr); }),
              CommerceError::invalidResponse());
}

TEST_F(ModelFilesTest, VerifiesAgainstTheEntryExactly) {
    const QByteArray bytes = pattern(1000);
    writeFile(path("f"), bytes);
    const QString digest = CommerceCrypto::sha256(bytes);
    EXPECT_NO_THROW(ModelFiles::verify(path("f"), {QStringLiteral("f"), QStringLiteral("f"), 1000, digest}, nullptr));
    EXPECT_EQ(errorOf([&] { ModelFiles::verify(path("f"), {QStringLiteral("f"), QStringLiteral("f"), 1000, digest.toUpper()}, nullptr); }),
              CommerceError::message(L10n::t(QStringLiteral("ui.899c8015461c624d"))));
    EXPECT_EQ(errorOf([&] { ModelFiles::verify(path("f"), {QStringLiteral("f"), QStringLiteral("f"), 999, digest}, nullptr); }),
              CommerceError::invalidResponse());
}

TEST_F(ModelFilesTest, RefusesLinksAndSharedFilesAndLeavesThemAlone) {
    const QByteArray bytes = pattern(100);
    writeFile(path("real"), bytes);
    ASSERT_EQ(::symlink(QFile::encodeName(path("real")).constData(), QFile::encodeName(path("link")).constData()), 0);
    EXPECT_EQ(errorOf([&] { ModelFiles::digest(path("link"), std::nullopt, nullptr); }),
              CommerceError::message(L10n::t(QStringLiteral("ui.681872f1bc7fdd09"))));
    writeFile(path("shared"), bytes, 0644);
    EXPECT_EQ(errorOf([&] { ModelFiles::size(path("shared")); }),
              CommerceError::message(L10n::t(QStringLiteral("ui.f5f6ad34423acf4a"))));
    EXPECT_EQ(readFile(path("shared")), bytes);
    struct stat status {};
    ::stat(QFile::encodeName(path("shared")).constData(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(ModelFilesTest, CancellationEndsTheDigestAfterTheCurrentBlock) {
    writeFile(path("f"), pattern(8 * ModelFiles::blockBytes));
    Cancel before = ServiceCancellation::make();
    before->cancel();
    EXPECT_THROW(ModelFiles::digest(path("f"), std::nullopt, before), OperationCancelled);
    // Cancelled from another thread while the digest runs: it ends at a block boundary, never at the end
    // of a file that keeps growing underneath it.
    Cancel during = ServiceCancellation::make();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        during->cancel();
    });
    bool cancelled = false;
    for (int round = 0; round < 200 && !cancelled; ++round) {
        try {
            ModelFiles::digest(path("f"), std::nullopt, during);
        } catch (const OperationCancelled&) {
            cancelled = true;
        }
    }
    canceller.join();
    EXPECT_TRUE(cancelled);
}
