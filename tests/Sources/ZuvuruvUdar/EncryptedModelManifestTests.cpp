// ctest-label: models
// The rules a signed model manifest must satisfy before anything of it is used.
#include <gtest/gtest.h>

#include <functional>

#include "commerce/TestManifestSigner.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/EncryptedModelManifest.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

constexpr std::int64_t now = 1800000000;

nlohmann::json file(const std::string& id, const std::string& path, std::int64_t bytes = 4,
                    const std::string& digest = std::string(64, 'a')) {
    return {{"id", id}, {"path", path}, {"bytes", bytes}, {"sha256", digest}};
}

struct ManifestRules : ::testing::Test {
    TestManifestSigner signer;
    ServiceConfiguration configuration;
    ServiceConfiguration::Release::Model model{QStringLiteral("vintra-offline"), QStringLiteral("speech"),
                                               QStringLiteral("1.0.0"), {QStringLiteral("directory"), std::nullopt}};

    ManifestRules() {
        configuration.architecture = BuildPlatform::architecture();
        configuration.manifestKeys = {{QString::fromLatin1(TestManifestSigner::kid), signer.publicKeyPem()}};
    }
    nlohmann::json payload() const {
        return validManifestPayload("speech", "1.0.0", BuildPlatform::architecture().toStdString(), now);
    }
    EncryptedModelManifest verify(const nlohmann::json& json) const {
        return EncryptedModelManifest::verify(signer.sign(json), model, configuration, now);
    }
    // Whether `change` of the valid payload is accepted; a refusal must be invalidResponse.
    bool accepts(const std::function<void(nlohmann::json&)>& change) const {
        nlohmann::json json = payload();
        change(json);
        try {
            verify(json);
            return true;
        } catch (const CommerceError& error) {
            EXPECT_EQ(error, CommerceError::invalidResponse()) << json.dump();
            return false;
        }
    }
    bool acceptsFiles(nlohmann::json files) const {
        return accepts([&](nlohmann::json& json) { json["files"] = files; });
    }
};

}  // namespace

TEST_F(ManifestRules, ReadsAValidManifest) {
    const EncryptedModelManifest manifest = verify(payload());
    EXPECT_EQ(manifest.schemaVersion, 2);
    EXPECT_FALSE(manifest.expiresAt);
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0].path, QStringLiteral("weights.bin"));
    EXPECT_EQ(manifest.totalBytes(), 4);
    EXPECT_EQ(EncryptedModelManifest::fromJson(manifest.toJson()), manifest);
}

TEST_F(ManifestRules, HeaderValuesAndTimes) {
    EXPECT_FALSE(accepts([](auto& j) { j["modelId"] = "other"; }));
    EXPECT_FALSE(accepts([](auto& j) { j["modelVersion"] = "1.0.1"; }));
    EXPECT_FALSE(accepts([](auto& j) { j["modelId"] = "Speech"; }));
    EXPECT_FALSE(accepts([](auto& j) { j["platform"] = "darwin"; }));
    EXPECT_FALSE(accepts([](auto& j) { j["architecture"] = "sparc"; }));
    EXPECT_TRUE(accepts([](auto& j) { j["issuedAt"] = now + 60; }));
    EXPECT_FALSE(accepts([](auto& j) { j["issuedAt"] = now + 61; }));
    EXPECT_FALSE(accepts([](auto& j) { j["issuedAt"] = 0; }));
    EXPECT_FALSE(accepts([](auto& j) { j["schemaVersion"] = 3; }));
    EXPECT_FALSE(accepts([](auto& j) { j["schemaVersion"] = 0; }));
}

TEST_F(ManifestRules, ExpiryBySchema) {
    EXPECT_FALSE(accepts([](auto& j) { j.erase("expiresAt"); }));
    EXPECT_FALSE(accepts([](auto& j) { j["expiresAt"] = now + 10; }));
    const auto schema1 = [](std::int64_t issued, std::optional<std::int64_t> expires) {
        return [=](nlohmann::json& j) {
            j["schemaVersion"] = 1;
            j["issuedAt"] = issued;
            if (expires) j["expiresAt"] = *expires; else j.erase("expiresAt");
        };
    };
    EXPECT_TRUE(accepts(schema1(now - 100, now - 100 + 604800)));
    EXPECT_FALSE(accepts(schema1(now - 100, now - 100 + 604801)));
    EXPECT_FALSE(accepts(schema1(now - 100, now)));
    EXPECT_TRUE(accepts(schema1(now - 100, now + 1)));
    EXPECT_FALSE(accepts(schema1(now - 100, std::nullopt)));
    EXPECT_FALSE(accepts([](auto& j) { j["schemaVersion"] = 1; j["expiresAt"] = nullptr; }));
}

TEST_F(ManifestRules, ReadingFailuresAreTheJsonReadersErrors) {
    for (const auto& change : std::vector<std::function<void(nlohmann::json&)>>{
             [](auto& j) { j.erase("modelId"); }, [](auto& j) { j["issuedAt"] = "1"; },
             [](auto& j) { j["files"][0]["bytes"] = 1.5; }, [](auto& j) { j["files"] = "x"; }}) {
        nlohmann::json json = payload();
        change(json);
        EXPECT_THROW(verify(json), JsonDecodeError) << json.dump();
    }
}

TEST_F(ManifestRules, FileCount) {
    EXPECT_FALSE(acceptsFiles(nlohmann::json::array()));
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < 2048; ++i) files.push_back(file("f" + std::to_string(i), "p" + std::to_string(i)));
    EXPECT_TRUE(acceptsFiles(files));
    files.push_back(file("extra", "extra"));
    EXPECT_FALSE(acceptsFiles(files));
}

TEST_F(ManifestRules, IdentifiersAndPaths) {
    struct Case {
        nlohmann::json files;
        bool accepted;
    };
    const std::string long128(128, 'x');
    const std::vector<Case> cases{
        {{file(long128, "a")}, true},
        {{file(long128 + "x", "a")}, false},
        {{file("a b", "a")}, false},
        {{file("a\n", "a")}, false},
        {{file("x", "a"), file("x", "b")}, false},
        // File ids become cache file names; a case-folding file system would make these one file.
        {{file("A", "a"), file("a", "b")}, false},
        {{file("x", "x/y.z-1_2")}, true},
        {{file("x", std::string(240, 'p'))}, true},
        {{file("x", std::string(241, 'p'))}, false},
        {{file("x", "x/.cache")}, false},
        {{file("x", "./x")}, false},
        {{file("x", "x//y")}, false},
        {{file("x", "/x")}, false},
        {{file("x", "x/")}, false},
        {{file("x", "x/../y")}, false},
        {{file("x", "a b")}, false},
        {{file("x", "Model/weights.bin"), file("y", "model/WEIGHTS.bin")}, false},
        {{file("x", "a"), file("y", "a/b")}, false},
        {{file("x", "A/B"), file("y", "a/b/c")}, false},
        {{file("x", "a/b"), file("y", "a/c")}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptsFiles(c.files), c.accepted) << c.files.dump();
}

TEST_F(ManifestRules, SizesAndDigests) {
    EXPECT_FALSE(acceptsFiles({file("x", "x", 0)}));
    EXPECT_TRUE(acceptsFiles({file("x", "x", 68719476736LL)}));
    EXPECT_FALSE(acceptsFiles({file("x", "x", 68719476737LL)}));
    EXPECT_FALSE(acceptsFiles({file("x", "x", 4, std::string(64, 'A'))}));
    EXPECT_FALSE(acceptsFiles({file("x", "x", 4, std::string(63, 'a'))}));
    EXPECT_FALSE(acceptsFiles({file("x", "x", 4, std::string(63, 'a') + "g")}));
    // Two files of 2^36 reach 2^37 exactly; one byte more crosses it.
    EXPECT_TRUE(acceptsFiles({file("x", "x", 68719476736LL), file("y", "y", 68719476736LL)}));
    EXPECT_FALSE(acceptsFiles({file("x", "x", 68719476736LL), file("y", "y", 68719476736LL), file("z", "z", 1)}));
}

TEST_F(ManifestRules, SignatureFailuresComeFirst) {
    nlohmann::json json = payload();
    json["platform"] = "darwin";
    TestManifestSigner other;
    try {
        EncryptedModelManifest::verify(other.sign(json), model, configuration, now);
        ADD_FAILURE();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::message(L10n::t(QStringLiteral("ui.54179cfa3375e9c1"))));
    }
}
