#pragma once
// A service model against the stand-in, with a vault in memory, a hand-driven clock, a recording model
// installer and diagnostics log (or the real log under a test key), and a memory probe the test sets.
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "Model/CommerceModel.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/MemoryVault.h"
#include "commerce/RecordingDiagnostics.h"
#include "commerce/RecordingModelInstaller.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/L10n.h"

inline QString keyText(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

struct CommerceModelOptions {
    bool enabled = true;
    bool configured = true;
    bool installer = true;
    // Set: the real encrypted log under this public key instead of the recording one.
    std::optional<QString> diagnosticsKey;
    QStringList arguments{QStringLiteral("VintraOffline")};
};

struct CommerceModelHarness {
    static constexpr const char* email = "ada@example.org";
    static constexpr const char* password = "secret12";
    static constexpr const char* uid = "900100200";

    using Options = CommerceModelOptions;

    QCoreApplication& application = commerceTestApplication();
    FakeCommerceServer server;
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::shared_ptr<FakeServiceClock> clock = std::make_shared<FakeServiceClock>();
    std::shared_ptr<RecordingModelInstaller> installer = std::make_shared<RecordingModelInstaller>();
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    QTemporaryDir data;
    quint64 memory = 1ULL << 34;
    std::unique_ptr<CommerceModel> model;

    CommerceModelHarness() {
        server.addUser({uid, email, CommerceCrypto::passwordDigest(QString::fromLatin1(password)).toStdString(), "Ada"});
    }

    // The seams of a service model against this harness's stand-in, vault, clock and recorders.
    CommerceModelSeams seams(const Options& options) const {
        CommerceModelSeams seams;
        const QString origin = server.origin();
        if (options.configured)
            seams.configuration = [origin] { return testServiceConfiguration(origin); };
        else
            seams.configuration = []() -> ServiceConfiguration { throw CommerceError::invalidConfiguration(); };
        seams.vault = vault;
        seams.transport = testTransport();
        seams.clock = clock;
        if (options.installer) seams.installer = installer;
        seams.withoutInstaller = !options.installer;
        if (options.diagnosticsKey)
            seams.diagnosticsPublicKeyPEM = options.diagnosticsKey;
        else
            seams.diagnostics = diagnostics;
        seams.arguments = options.arguments;
        return seams;
    }

    CommerceModel& make(Options options = {}) {
        model = std::make_unique<CommerceModel>(data.path(), options.enabled, [this] { return memory; }, seams(options));
        // The catalogue refresh of the construction, so that later request counts are the test's own.
        if (options.enabled && options.configured)
            spinUntil([this] { return QFile::exists(data.path() + QStringLiteral("/models/error-codes/en-US.json")); });
        return *model;
    }

    // A service model in another's data directory (the application model's, from its factory), over the
    // same seams; the caller owns it.
    std::unique_ptr<CommerceModel> makeIn(const QString& directory, const Options& options) {
        return std::make_unique<CommerceModel>(directory, options.enabled, [this] { return memory; }, seams(options));
    }

    bool settled() { return spinUntil([this] { return !model->busy(); }); }
    AccountInput input() const { return AccountInput{QString::fromLatin1(email)}; }
    void signIn() {
        model->login(input(), QString::fromLatin1(password));
        settled();
    }
    // A session of the test user in the vault, as a previous run left it.
    void storeSession() {
        const auto [access, login] = server.issueTokens(uid);
        AccountSession session;
        session.identity = {QString::fromLatin1(uid), QString::fromLatin1(email), QStringLiteral("Ada"),
                            QString::fromLatin1(email)};
        session.accessToken = QString::fromStdString(access);
        session.loginToken = QString::fromStdString(login);
        session.savedAt = Instant::fromUnixSeconds(static_cast<double>(clock->now().wallMs) / 1000.0);
        vault->put(QStringLiteral("account"), session.encoded());
    }
    void shutDown() { finish(model->shutdown()); }
};
