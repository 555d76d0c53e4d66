// ctest-label: account
// The signed manifest request of a release model against the TLS stand-in.
#include <gtest/gtest.h>

#include "commerce/CommerceServiceHarness.h"
#include "ZuvuruvUdar/BuildPlatform.h"

namespace {

const std::string manifestPath = std::string(FakeCommerceServer::pathPrefix) + "/zavren/models/manifest";

class CommerceManifestTest : public testing::Test {
  protected:
    void SetUp() override { h.signIn(); }
    QUuid epoch() { return h.snapshot().generation; }
    ServiceConfiguration::Release::Model model() const { return h.service->configuration().release.primary; }
    QString manifest() { return finish(h.service->manifest(model(), epoch(), nullptr)); }
    std::optional<CommerceError> failure() {
        try {
            manifest();
        } catch (const CommerceError& error) {
            return error;
        }
        return std::nullopt;
    }

    CommerceServiceHarness h;
};

TEST_F(CommerceManifestTest, TheBodyNamesTheModelThisBuildsPlatformAndTheAccount) {
    h.server.setSignedManifest("header.payload.signature");
    EXPECT_EQ(manifest(), "header.payload.signature");
    const auto sent = h.server.requests(manifestPath);
    ASSERT_EQ(sent.size(), 1u);
    const nlohmann::json& body = sent[0].json;
    EXPECT_EQ(body["productId"], "vintra-offline");
    EXPECT_EQ(body["modelId"], "speech-translation");
    EXPECT_EQ(body["modelVersion"], "1.0.0");
    EXPECT_EQ(body["architecture"], BuildPlatform::architecture().toStdString());
    EXPECT_EQ(body["platform"], "linux");
    EXPECT_EQ(body["uid"], h.uid);
    EXPECT_FALSE(sent[0].header("access_token").empty());
}

TEST_F(CommerceManifestTest, TheManifestTextIsBoundedAndOfTheRightKind) {
    struct Case {
        const char* name;
        nlohmann::json value;
        std::optional<std::string> text;  // none: invalidResponse
    };
    std::string threeByte;
    for (int i = 0; i < 300000; ++i) threeByte += "\xE2\x82\xAC";  // U+20AC, three bytes in UTF-8
    const Case cases[] = {
        {"900,000 ASCII characters", std::string(900000, 'a'), std::string(900000, 'a')},
        {"900,001 ASCII characters", std::string(900001, 'a'), std::nullopt},
        {"300,000 three-byte characters", threeByte, threeByte},
        {"one more of them", threeByte + "\xE2\x82\xAC", std::nullopt},
        {"an integer", 12345, std::string("12345")},
        {"a fraction", 1.5, std::nullopt},
        {"a boolean", true, std::nullopt},
        {"an object", nlohmann::json::object(), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.setSignedManifest(c.value);
        if (c.text) {
            EXPECT_EQ(manifest().toStdString(), *c.text);
        } else {
            EXPECT_EQ(failure(), CommerceError::invalidResponse());
        }
    }
    h.server.script(manifestPath, ScriptedReply::envelope(0, {{"other", 1}}));
    EXPECT_EQ(failure(), CommerceError::invalidResponse());
    h.server.script(manifestPath, ScriptedReply::envelope(0, nlohmann::json::array()));
    EXPECT_EQ(failure(), CommerceError::invalidResponse());
}

TEST_F(CommerceManifestTest, ASignOutOnTheWayOrAnOldEpochEndsStale) {
    const QUuid current = epoch();
    h.server.hold(manifestPath, 1);
    Running<QString> asking(h.service->manifest(model(), current, nullptr));
    ASSERT_TRUE(spinUntil([&] { return h.server.held(manifestPath) == 1; }));
    finish(h.service->logout());
    h.server.release(manifestPath);
    try {
        asking.result();
        ADD_FAILURE() << "a manifest of the old session came back";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::staleSession());
    }
    EXPECT_EQ(failure(), CommerceError::staleSession());
}

TEST_F(CommerceManifestTest, ARejectedAccessTokenIsRenewedOnceAndABusinessRefusalIsTheServicesError) {
    h.server.invalidateAccessTokens();
    EXPECT_FALSE(manifest().isEmpty());
    EXPECT_EQ(h.server.calls(manifestPath), 2);
    h.server.script(manifestPath, ScriptedReply::envelope(5001));
    const auto refused = failure();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->which(), CommerceError::Case::service);
    EXPECT_EQ(refused->serviceCode(), 5001);
}

}  // namespace
