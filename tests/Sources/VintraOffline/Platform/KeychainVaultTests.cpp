// The keychain vault against the private Secret Service of scripts/test-services.sh (an unlocked
// gnome-keyring on its own D-Bus); skipped when VINTRA_TEST_KEYRING is unset.
#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

#include "Platform/KeychainVault.h"
#include "commerce/CommerceTestSupport.h"
#include "ZuvuruvUdar/CommerceError.h"

namespace {

class KeychainVaultTest : public testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VINTRA_TEST_KEYRING")) GTEST_SKIP() << "no private keyring (VINTRA_TEST_KEYRING)";
        commerceTestApplication();
    }
    // A service name of this test alone, so runs never meet each other's items.
    const QString service = QStringLiteral("com.vintra.offline.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainVault vault{service};

    std::optional<QByteArray> read(const QString& key) { return finish(vault.read(key, nullptr)); }
    void write(const QByteArray& bytes, const QString& key) { finish(vault.write(bytes, key, nullptr)); }
};

QString secretTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(20000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(KeychainVaultTest, ItemsAreWrittenReadAndReplaced) {
    EXPECT_EQ(read(QStringLiteral("account")), std::nullopt);
    write("first", QStringLiteral("account"));
    write("second", QStringLiteral("account"));
    EXPECT_EQ(read(QStringLiteral("account")), QByteArray("second"));
    const QByteArray largest(SecretVault::maximumSecretBytes, 'x');
    write(largest, QStringLiteral("large"));
    EXPECT_EQ(read(QStringLiteral("large")), largest);
    try {
        write(QByteArray(SecretVault::maximumSecretBytes + 1, 'y'), QStringLiteral("large"));
        ADD_FAILURE() << "stored more than 2 MiB";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidResponse());
    }
    EXPECT_EQ(read(QStringLiteral("large")), largest);
}

TEST_F(KeychainVaultTest, RemovingAndRemovingOnlyWhatWasWritten) {
    finish(vault.remove(QStringLiteral("never"), nullptr));
    finish(vault.removeIfMatching(QStringLiteral("never"), "x", nullptr));
    write("mine", QStringLiteral("account"));
    finish(vault.removeIfMatching(QStringLiteral("account"), "theirs", nullptr));
    EXPECT_EQ(read(QStringLiteral("account")), QByteArray("mine"));
    finish(vault.removeIfMatching(QStringLiteral("account"), "mine", nullptr));
    EXPECT_EQ(read(QStringLiteral("account")), std::nullopt);
    write("again", QStringLiteral("account"));
    finish(vault.remove(QStringLiteral("account"), nullptr));
    EXPECT_EQ(read(QStringLiteral("account")), std::nullopt);
}

TEST_F(KeychainVaultTest, VaultsOfOtherServicesAndForeignItemsAreNeverTouched) {
    KeychainVault other(service + QStringLiteral(".other"));
    write("ours", QStringLiteral("account"));
    EXPECT_EQ(finish(other.read(QStringLiteral("account"), nullptr)), std::nullopt);
    finish(other.remove(QStringLiteral("account"), nullptr));
    EXPECT_EQ(read(QStringLiteral("account")), QByteArray("ours"));

    // An item with the same attributes stored by another program, without our schema.
    const QStringList attributes = {QStringLiteral("service"), service, QStringLiteral("account"), QStringLiteral("foreign")};
    secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=foreign")} + attributes, "outsider");
    ASSERT_EQ(secretTool(QStringList{QStringLiteral("lookup")} + attributes), QStringLiteral("outsider"));
    EXPECT_EQ(read(QStringLiteral("foreign")), std::nullopt);
    finish(vault.remove(QStringLiteral("foreign"), nullptr));
    write("ours", QStringLiteral("foreign"));
    finish(vault.remove(QStringLiteral("foreign"), nullptr));
    EXPECT_EQ(secretTool(QStringList{QStringLiteral("lookup")} + attributes), QStringLiteral("outsider"));
    secretTool(QStringList{QStringLiteral("clear")} + attributes);
}

TEST_F(KeychainVaultTest, ACancelledCallEndsAtOnce) {
    Cancel cancel = ServiceCancellation::make();
    cancel->cancel();
    EXPECT_THROW(finish(vault.read(QStringLiteral("account"), cancel)), OperationCancelled);
    EXPECT_THROW(finish(vault.write("x", QStringLiteral("account"), cancel)), OperationCancelled);
    EXPECT_EQ(read(QStringLiteral("account")), std::nullopt);
}

}  // namespace
