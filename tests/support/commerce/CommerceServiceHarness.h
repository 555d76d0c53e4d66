#pragma once
// A service client against the stand-in, with a vault in memory and a hand-driven clock, on a service
// thread of its own. The thread (declared last) stops before the client goes, so nothing of it runs
// during the client's destruction.
#include <QTemporaryDir>

#include <memory>

#include "Services/CommerceService.h"
#include "Services/ServiceThread.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/MemoryVault.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceCrypto.h"

struct CommerceServiceHarness {
    static constexpr const char* email = "ada@example.org";
    static constexpr const char* password = "secret12";
    static constexpr const char* uid = "900100200";

    // First: the service thread's event loop needs the application.
    QCoreApplication& application = commerceTestApplication();
    FakeCommerceServer server;
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::shared_ptr<FakeServiceClock> clock = std::make_shared<FakeServiceClock>();
    QTemporaryDir data;
    std::unique_ptr<CommerceService> service;
    ServiceThread thread{"commerce-service-tests"};

    // `origin` stands in for the server's (an unreachable one, say).
    // `diagnostics`: the recorder the service is built with (none by default).
    explicit CommerceServiceHarness(std::optional<QString> origin = std::nullopt,
                                    std::shared_ptr<DiagnosticRecorder> diagnostics = nullptr) {
        server.addUser({uid, email, "", "Ada"});
        setPassword(password);
        service = std::make_unique<CommerceService>(testServiceConfiguration(origin.value_or(server.origin())), vault,
                                                    testTransport(), std::move(diagnostics), data.path() + QStringLiteral("/models"),
                                                    clock, thread.context());
    }

    void setPassword(const char* text) {
        FakeUser user = *server.user(email);
        user.passwordDigest = CommerceCrypto::passwordDigest(QString::fromUtf8(text)).toStdString();
        server.addUser(user);
    }
    AccountIdentity signIn() {
        return finish(service->login(AccountInput{QString::fromLatin1(email)}, QString::fromLatin1(password), nullptr));
    }
    CommerceService::Snapshot snapshot() { return finish(service->snapshot()); }
    std::optional<QByteArray> stored() const { return vault->item(QStringLiteral("account")); }
    std::optional<AccountSession> storedSession() const {
        const auto bytes = stored();
        return bytes ? AccountSession::decodeStored(*bytes) : std::nullopt;
    }
    // A session for the test user with fresh tokens issued by the server, saved `ageSeconds` ago by the
    // harness clock.
    AccountSession issuedSession(double ageSeconds = 0, bool withLoginToken = true) {
        const auto [access, login] = server.issueTokens(uid);
        AccountSession session;
        session.identity = {QString::fromLatin1(uid), QString::fromLatin1(email), QStringLiteral("Ada"),
                            QString::fromLatin1(email)};
        session.accessToken = QString::fromStdString(access);
        if (withLoginToken) session.loginToken = QString::fromStdString(login);
        session.savedAt = Instant::fromUnixSeconds(static_cast<double>(clock->now().wallMs) / 1000.0 - ageSeconds);
        return session;
    }
    // Puts the session into the vault as the "account" item.
    void store(const AccountSession& session) { vault->put(QStringLiteral("account"), session.encoded()); }
};
