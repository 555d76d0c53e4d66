// The keychain vault where no Secret Service can be reached: every operation fails with its message,
// and nothing falls back to a file.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/KeychainVault.h"
#include "Services/CommerceService.h"
#include "Services/ServiceThread.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// libsecret connects once per process, so the bus is taken away before the first call of this program.
class NoSecretService : public testing::Environment {
  public:
    void SetUp() override {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vintra-test-bus");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", "/nonexistent");
    }
};
const auto* const environment = testing::AddGlobalTestEnvironment(new NoSecretService);

template <typename T>
CommerceError failureOf(QCoro::Task<T> task) {
    try {
        finish(std::move(task));
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure";
    return CommerceError::cancelled();
}

CommerceError keyed(const char* key) {
    return CommerceError::message(L10n::t(QString::fromLatin1(key)));
}

TEST(KeychainVaultWithoutServiceTest, EveryOperationFailsWithItsMessage) {
    commerceTestApplication();
    KeychainVault vault(QStringLiteral("com.vintra.offline.test"));
    EXPECT_EQ(failureOf(vault.read(QStringLiteral("account"), nullptr)), keyed("ui.e154098976ea7fae"));
    EXPECT_EQ(failureOf(vault.write("secret", QStringLiteral("account"), nullptr)), keyed("ui.29f2a6394579edcf"));
    EXPECT_EQ(failureOf(vault.remove(QStringLiteral("account"), nullptr)), keyed("ui.72405dc02fc1a63a"));
    EXPECT_EQ(failureOf(vault.removeIfMatching(QStringLiteral("account"), "secret", nullptr)),
              keyed("ui.e154098976ea7fae"));
}

TEST(KeychainVaultWithoutServiceTest, ASignInFailsWithTheVaultsMessageAndNoFileHoldsTheToken) {
    commerceTestApplication();
    FakeCommerceServer server;
    server.addUser({"900100200", "ada@example.org", CommerceCrypto::passwordDigest(QStringLiteral("secret12")).toStdString(),
                    "Ada"});
    QTemporaryDir data;
    {
        std::unique_ptr<CommerceService> service;
        ServiceThread thread("keychain-less-service");
        service = std::make_unique<CommerceService>(
            testServiceConfiguration(server.origin()), std::make_shared<KeychainVault>(QStringLiteral("com.vintra.offline.test")),
            testTransport(), nullptr, data.path() + QStringLiteral("/models"), std::make_shared<FakeServiceClock>(),
            thread.context());
        EXPECT_EQ(failureOf(service->login(AccountInput{QStringLiteral("ada@example.org")}, QStringLiteral("secret12"),
                                           nullptr)),
                  keyed("ui.29f2a6394579edcf"));
        EXPECT_FALSE(finish(service->snapshot()).account);
        EXPECT_EQ(server.calls("/VuriroDove/login"), 1);
    }
    QDirIterator files(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("access-")) << file.fileName().toStdString();
    }
}

}  // namespace
