// The preview run's data directory goes after shutdown, following no link; a directory the user named stays.
#include "App/SmokeTest/PreviewDataCleanup.h"

#include "Model/AppModel.h"

#include <QUuid>

#include <gtest/gtest.h>

#include "../../Model/ModelFakes.h"
#include "SmokeTestSupport.h"

namespace {

QString previewName() {
    return QStringLiteral("VintraOffline-Preview-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

const QStringList kSmoke{QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")};

TEST(PreviewDataCleanup, OnlyThePreviewRulesOwnDirectoryQualifies) {
    const QString tmp = QStringLiteral("/var/tmp/t");
    const QString name = previewName();
    const QStringList given = kSmoke + QStringList{QStringLiteral("--data-directory"), tmp + "/" + name};
    const struct {
        const char* label;
        QString directory;
        bool preview;
        QStringList arguments;
        bool expected;
    } cases[] = {
        {"the preview rule's", tmp + "/" + name, true, kSmoke, true},
        {"the option without a value is ignored", tmp + "/" + name, true,
         kSmoke + QStringList{QStringLiteral("--data-directory")}, true},
        {"written untidily", tmp + "/./" + name + "/", true, kSmoke, true},
        {"not in preview mode", tmp + "/" + name, false, kSmoke, false},
        {"a --data-directory folder", tmp + "/" + name, true, given, false},
        {"lower-case UUID", tmp + "/" + name.toLower().replace("vintraoffline-preview", "VintraOffline-Preview"), true,
         kSmoke, false},
        {"another name", tmp + "/VintraOffline-Preview-x", true, kSmoke, false},
        {"deeper down", tmp + "/sub/" + name, true, kSmoke, false},
        {"another folder", "/var/tmp/other/" + name, true, kSmoke, false},
        {"relative", name, true, kSmoke, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewDataCleanup::isPreviewDataDirectory(c.directory, c.preview, c.arguments, tmp), c.expected)
            << c.label;
    }
}

TEST(PreviewDataCleanup, RemovesTheTreeAndItsLinksButNoLinkTarget) {
    QTemporaryDir tmp;
    QTemporaryDir outside;
    writeFileDirectly(outside.filePath("kept.txt"), "kept");
    const QString data = tmp.filePath(previewName());
    ASSERT_TRUE(QDir().mkpath(data + "/recordings/deep"));
    writeFileDirectly(data + "/library.json", "{}");
    writeFileDirectly(data + "/recordings/deep/a.wav", "RIFF");
    ASSERT_TRUE(QFile::link(outside.filePath("kept.txt"), data + "/linked-file"));
    ASSERT_TRUE(QFile::link(outside.path(), data + "/recordings/linked-folder"));

    EXPECT_TRUE(PreviewDataCleanup::remove(data, true, kSmoke, tmp.path()));
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_EQ(entriesOf(outside.path()), QStringList{"kept.txt"});
    EXPECT_EQ(readFile(outside.filePath("kept.txt")), QByteArray("kept"));
    EXPECT_TRUE(PreviewDataCleanup::remove(data, true, kSmoke, tmp.path())) << "already gone";
}

TEST(PreviewDataCleanup, ALinkAtThePreviewNameIsNotFollowedAndAFileIsLeft) {
    QTemporaryDir tmp;
    QTemporaryDir outside;
    writeFileDirectly(outside.filePath("kept.txt"), "kept");
    const QString linked = tmp.filePath(previewName());
    ASSERT_TRUE(QFile::link(outside.path(), linked));
    EXPECT_FALSE(PreviewDataCleanup::remove(linked, true, kSmoke, tmp.path()));
    EXPECT_TRUE(isSymlink(linked));
    EXPECT_EQ(entriesOf(outside.path()), QStringList{"kept.txt"});
    const QString file = tmp.filePath(previewName());
    writeFileDirectly(file, "x");
    EXPECT_FALSE(PreviewDataCleanup::remove(file, true, kSmoke, tmp.path()));
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(PreviewDataCleanup, AfterShutdownThePreviewModelsDirectoryGoesAGivenOneStays) {
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "--data-directory" : "preview rule");
        ModelHarness h;
        const QString tmp = h.temporary.filePath("tmp");
        h.directory = tmp + "/" + previewName();
        const QStringList arguments =
            given ? kSmoke + QStringList{QStringLiteral("--data-directory"), h.directory} : kSmoke;
        AppModel& model = h.start(arguments);
        await(h, model.shutdown());
        ASSERT_TRUE(model.previewMode());
        ASSERT_TRUE(QFileInfo(h.directory).isDir()) << "the model kept its data there";
        EXPECT_EQ(PreviewDataCleanup::remove(model, arguments, tmp), !given);
        EXPECT_EQ(QFileInfo::exists(h.directory), given);
    }
}

}  // namespace
