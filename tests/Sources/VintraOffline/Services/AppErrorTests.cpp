// ctest-label: core
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Services/AppError.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// Catalogues of the test's own, so the re-rendering can be seen in two languages.
class Catalogues : public testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        write(QStringLiteral("en.json"),
              R"({"ui.0000000000000001":"Recording missing","ui.0000000000000002":"Cannot open {0}"})");
        write(QStringLiteral("zh-Hans.json"),
              R"({"ui.0000000000000001":"录音丢失","ui.0000000000000002":"无法打开 {0}"})");
        ASSERT_TRUE(L10n::useCatalogueFolder(dir_.path()));
    }

  private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir_;
};

const auto* const catalogues = testing::AddGlobalTestEnvironment(new Catalogues);

void use(InterfaceLanguage language) {
    InterfaceLocalization::shared().select(language, {QStringLiteral("en")});
}

}  // namespace

TEST(AppErrorTest, DescriptionFollowsTheCurrentLanguage) {
    use(InterfaceLanguage::simplifiedChinese);
    const AppError missing = AppError::message(L10n::t(QStringLiteral("ui.0000000000000001")));
    const AppError cannotOpen =
        AppError::message(L10n::t(QStringLiteral("ui.0000000000000002"), QStringLiteral("a.wav")));
    EXPECT_EQ(missing.errorDescription(), QStringLiteral("录音丢失"));
    use(InterfaceLanguage::english);
    EXPECT_EQ(missing.errorDescription(), QStringLiteral("Recording missing"));
    EXPECT_EQ(cannotOpen.errorDescription(), QStringLiteral("Cannot open a.wav"));
}

TEST(AppErrorTest, OtherTextsAreOnlyRedacted) {
    use(InterfaceLanguage::english);
    EXPECT_EQ(AppError::message(QStringLiteral("engine said: bad request")).errorDescription(),
              QStringLiteral("engine said: bad request"));
    EXPECT_EQ(AppError::message(QStringLiteral("cannot load /opt/models/x.gguf now")).errorDescription(),
              QStringLiteral("cannot load now"));
    EXPECT_EQ(AppError::message(QStringLiteral("raw")).text(), QStringLiteral("raw"));
    EXPECT_STREQ(AppError::message(QStringLiteral("secret /home/me")).what(), "AppError.message");
}
