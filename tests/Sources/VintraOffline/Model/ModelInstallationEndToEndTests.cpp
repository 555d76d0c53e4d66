// ctest-label: models
// From a stored session to engines on installed models: the start-up restore against the stand-in
// prepares and installs a two-model release with the downloading installer, hands the paths on, and a
// real guardian started on the installed runtime keeps the installer from removing it until it stops.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Model/CommerceModel.h"
#include "Services/BackendProcess.h"
#include "Services/RuntimeLocator.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/MemoryVault.h"
#include "commerce/TestManifestSigner.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceCrypto.h"

namespace {

constexpr const char* email = "ada@example.org";
constexpr const char* uid = "900100200";

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Whether /proc/locks shows a flock of process `pid` on the file's inode.
bool holdsFlock(pid_t pid, const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return false;
    const std::string inode = ":" + std::to_string(status.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, owner, device;
        fields >> number >> kind >> advisory >> mode >> owner >> device;
        if (kind == "FLOCK" && owner == std::to_string(pid) && (device + " ").find(inode) != std::string::npos)
            return true;
    }
    return false;
}

QString bundle() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() + QStringLiteral("/../bin");
}

}  // namespace

TEST(ModelInstallationEndToEnd, ARestoredSessionInstallsTheReleaseAndAnEngineKeepsItsRuntime) {
    QCoreApplication& application = commerceTestApplication();
    (void)application;
    FakeCommerceServer server;
    TestManifestSigner signer;
    server.addUser({uid, email, "", "Ada"});
    ServiceConfiguration configuration = testServiceConfiguration(server.origin());
    configuration.manifestKeys = {{QString::fromLatin1(TestManifestSigner::kid), signer.publicKeyPem()}};
    const auto lay = [&](const std::string& modelId, const std::vector<std::tuple<std::string, std::string, std::int64_t>>& files) {
        nlohmann::json list = nlohmann::json::array();
        std::uint64_t seed = modelId.size();
        for (const auto& [id, path, size] : files) {
            const FakeModelFile file = server.addModelFile(id, size, ++seed);
            list.push_back({{"id", id}, {"path", path}, {"bytes", size}, {"sha256", file.sha256}});
        }
        nlohmann::json payload = {{"schemaVersion", 2}, {"modelId", modelId}, {"modelVersion", "1.0.0"},
                                  {"platform", "linux"}, {"architecture", BuildPlatform::architecture().toStdString()},
                                  {"issuedAt", now()}, {"expiresAt", nullptr}, {"files", list}};
        server.setManifest("vintra-offline", modelId, "1.0.0", signer.sign(payload).toStdString());
    };
    lay("speech-translation", {{"model", "model.gguf", 300000}, {"tokens", "vocab/tokens.txt", 2000}});
    lay("companion", {{"companion", "companion.gguf", 100000}});
    configuration.release.companion = ServiceConfiguration::Release::Model{
        QStringLiteral("vintra-offline"), QStringLiteral("companion"), QStringLiteral("1.0.0"),
        {QStringLiteral("file"), QStringLiteral("companion")}};

    auto vault = std::make_shared<MemoryVault>();
    auto clock = std::make_shared<FakeServiceClock>();
    clock->setWallMs(now() * 1000);
    const auto [access, login] = server.issueTokens(uid);
    AccountSession session;
    session.identity = {QString::fromLatin1(uid), QString::fromLatin1(email), QStringLiteral("Ada"), QString::fromLatin1(email)};
    session.accessToken = QString::fromStdString(access);
    session.loginToken = QString::fromStdString(login);
    session.savedAt = Instant::fromUnixSeconds(static_cast<double>(now()));
    vault->put(QStringLiteral("account"), session.encoded());

    QTemporaryDir data;
    CommerceModelSeams seams;
    seams.configuration = [configuration] { return configuration; };
    seams.vault = vault;
    seams.transport = testTransport();
    seams.clock = clock;
    seams.arguments = QStringList{QStringLiteral("VintraOffline")};
    CommerceModel model(data.path(), true, [] { return quint64(1) << 34; }, seams);
    ASSERT_NE(model.installer(), nullptr);
    std::vector<RuntimeModels> handed;
    model.setOnModelsReady([&](RuntimeModels models) { handed.push_back(std::move(models)); });
    model.restore(true);
    ASSERT_TRUE(spinUntil([&] { return !handed.empty() && !model.busy(); }));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(model.modelsReady());
    EXPECT_EQ(model.progress().received, 402000);
    EXPECT_EQ(model.progress().total, 402000);
    const RuntimeModels& models = handed[0];
    const QString run = models.runtimeDirectory;
    EXPECT_EQ(models.paths.at(QStringLiteral("primary")), run + QStringLiteral("/primary"));
    EXPECT_EQ(models.paths.at(QStringLiteral("companion")), run + QStringLiteral("/companion/companion.gguf"));
    EXPECT_TRUE(QFileInfo::exists(run + QStringLiteral("/primary/vocab/tokens.txt")));

    BackendProcess backend(RuntimeLocator(bundle()), data.path());
    BackendLaunch launch;
    launch.modelPath = models.paths.at(QStringLiteral("primary"));
    launch.companionModelPath = models.paths.at(QStringLiteral("companion"));
    launch.runDirectory = run;
    launch.extraArguments = {QStringLiteral("--fake")};
    backend.start(launch);
    ASSERT_TRUE(backend.process() && backend.process()->process());
    const pid_t guardian = *backend.process()->process();
    ASSERT_TRUE(spinUntil([&] { return holdsFlock(guardian, run + QStringLiteral("/.owner")); }));
    for (int round = 0; round < 2; ++round) EXPECT_FALSE(finish(model.installer()->cleanupRuntime()));
    EXPECT_TRUE(QFileInfo::exists(run + QStringLiteral("/primary/model.gguf")));
    bool stopped = false;
    backend.stop([&] { stopped = true; });
    ASSERT_TRUE(spinUntil([&] { return stopped && !backend.ownsRunningProcess(); }));
    EXPECT_TRUE(finish(model.installer()->cleanupRuntime()));
    EXPECT_FALSE(QFileInfo::exists(run));
}
