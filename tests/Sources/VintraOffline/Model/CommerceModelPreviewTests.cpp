// ctest-label: account
// The service model's sample states for the scripted walk through the interface, and its sample
// challenge pictures.
#include <gtest/gtest.h>

#include <QImage>

#include "CommerceModelHarness.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

const QStringList smokeTest{QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")};

TEST(CommerceModelPreviewTest, PreviewsActOnlyWithServiceAccessOffUnderTheSmokeTest) {
    struct Case {
        const char* name;
        bool enabled;
        QStringList arguments;
    };
    const Case cases[] = {{"service enabled", true, smokeTest},
                          {"no smoke test", false, {QStringLiteral("VintraOffline")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommerceModelHarness h;
        CommerceModel& model = h.make({.enabled = c.enabled, .arguments = c.arguments});
        model.installUIPreview();
        model.installVerificationUIPreview(AccountFormMode::reset, true);
        model.installPrivacyUIPreview();
        EXPECT_FALSE(model.account());
        EXPECT_EQ(model.accountMode(), AccountFormMode::login);
        EXPECT_FALSE(model.slideChallenge());
        EXPECT_FALSE(model.message());
        EXPECT_FALSE(model.error());
        EXPECT_EQ(model.progress().stage, keyText("ui.3f66ed8b58cd906f"));
    }
}

TEST(CommerceModelPreviewTest, TheSampleStates) {
    CommerceModelHarness h;
    CommerceModel& model = h.make({.enabled = false, .arguments = smokeTest});
    model.installUIPreview();
    ASSERT_TRUE(model.account());
    EXPECT_EQ(model.account()->uid, "000000");
    EXPECT_EQ(model.account()->userName, model.account()->email);
    EXPECT_EQ(model.account()->nickname, keyText("ui.af87aea87a9358b9"));
    EXPECT_EQ(model.message(), keyText("ui.38ea132568af814a"));

    model.installVerificationUIPreview(AccountFormMode::register_, true);
    EXPECT_EQ(model.accountMode(), AccountFormMode::register_);
    ASSERT_TRUE(model.slideChallenge());
    EXPECT_EQ(model.slideChallenge()->y, 34);
    model.installVerificationUIPreview(AccountFormMode::register_, false);
    EXPECT_FALSE(model.slideChallenge());
    EXPECT_EQ(model.message(), keyText("ui.a2987476b1bfe56b"));

    model.installPrivacyUIPreview();
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->contains(QStringLiteral("/models/")));
    EXPECT_EQ(model.progress().received, 512);
    EXPECT_EQ(model.progress().total, 1024);
    // What the views show of them keeps no model name, path or private identifier.
    const QString shown = ModelDisplayPrivacy::userFacing(*model.error());
    EXPECT_FALSE(shown.contains(QStringLiteral("/models/")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Whisper"), Qt::CaseInsensitive));
    EXPECT_FALSE(shown.contains(QStringLiteral("m_private")));
    EXPECT_FALSE(ModelDisplayPrivacy::userFacing(model.progress().stage).contains(QStringLiteral(".gguf")));
}

QColor pixel(const QImage& image, int x, int yFromBottom) {
    return image.pixelColor(x, image.height() - 1 - yFromBottom);
}

TEST(CommerceModelPreviewTest, TheSamplePicturesHaveThePieceAndTheHoleWhereTheyBelong) {
    const std::optional<QByteArray> pieceBytes = CommerceModel::previewPicture(60, 60, true);
    const std::optional<QByteArray> backgroundBytes = CommerceModel::previewPicture(300, 140, false);
    ASSERT_TRUE(pieceBytes && backgroundBytes);
    EXPECT_TRUE(pieceBytes->startsWith("\x89PNG"));
    const QImage piece = QImage::fromData(*pieceBytes, "PNG");
    const QImage background = QImage::fromData(*backgroundBytes, "PNG");
    ASSERT_EQ(piece.size(), QSize(60, 60));
    ASSERT_EQ(background.size(), QSize(300, 140));
    const QColor light = QColor::fromRgbF(0.88f, 0.94f, 0.91f);
    const QColor green = QColor::fromRgbF(0.28f, 0.55f, 0.43f);
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    };
    // The piece: a square inset by 3 points, its corners rounded.
    EXPECT_TRUE(near(pixel(piece, 30, 30), green));
    EXPECT_TRUE(near(pixel(piece, 4, 30), green));
    EXPECT_TRUE(near(pixel(piece, 1, 30), light));
    EXPECT_TRUE(near(pixel(piece, 58, 30), light));
    EXPECT_TRUE(near(pixel(piece, 4, 4), light));  // a rounded corner
    // The hole: 60 x 60 at 140 from the left and 46 above the bottom, lighter than the picture around it.
    const QColor hole = pixel(background, 170, 76);
    EXPECT_GT(hole.red(), 240);
    EXPECT_GT(hole.green(), 240);
    EXPECT_TRUE(near(pixel(background, 137, 76), light));
    EXPECT_TRUE(near(pixel(background, 170, 108), light));
    EXPECT_GT(pixel(background, 170, 48).red(), 240);
    EXPECT_TRUE(near(pixel(background, 170, 25), green));  // below the hole: the hill
    EXPECT_TRUE(near(pixel(background, 65, 60), green));   // inside the first hill
    EXPECT_TRUE(near(pixel(background, 10, 130), light));
}

}  // namespace
