// ctest-label: app-model
// How the model treats the data directory the user has: a link to a folder elsewhere, a folder with the
// mode they chose, and what a killed save left in it.
#include <unistd.h>

#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "ZuvuruvUdar/CanonicalUuid.h"

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The harness's data directory as a link to a 0755 folder beside it.
QString linkDataDirectoryToAFolder(ModelHarness& h) {
    const QString target = h.temporary.path() + QStringLiteral("/elsewhere");
    EXPECT_EQ(::mkdir(native(target).constData(), 0755), 0);
    ::chmod(native(target).constData(), 0755);
    EXPECT_EQ(::symlink(native(target).constData(), native(h.directory).constData()), 0);
    return target;
}

TEST(AppModelDataDirectory, SettingsSaveAndOpeningWorkThroughALinkAndKeepTheFoldersMode) {
    for (const bool linked : {false, true}) {
        ModelHarness h;
        QString folder = h.directory;
        if (linked) {
            folder = linkDataDirectoryToAFolder(h);
        } else {
            ASSERT_EQ(::mkdir(native(folder).constData(), 0755), 0);
            ::chmod(native(folder).constData(), 0755);
        }
        AppModel& model = h.start();
        model.savePreferences();
        EXPECT_FALSE(model.errorMessage().has_value()) << linked << " " << model.errorMessage()->toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("preferences.json")))) << linked;
        model.openDataDirectory();
        EXPECT_EQ(h.openedDirectories, QStringList{h.directory});
        EXPECT_EQ(modeOf(folder), 0755u) << linked;
        EXPECT_EQ(QFileInfo(h.directory).isSymLink(), linked);
    }
}

TEST(AppModelDataDirectory, MissingLevelsAreCreatedOwnerOnly) {
    ModelHarness h;
    h.directory = h.temporary.path() + QStringLiteral("/a/b/data");
    AppModel& model = h.start();
    model.savePreferences();
    EXPECT_FALSE(model.errorMessage().has_value());
    for (const QString& level : {QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/data")})
        EXPECT_EQ(modeOf(h.temporary.path() + level), 0700u) << level.toStdString();
}

TEST(AppModelDataDirectory, StartUpRemovesOnlyLeftoverTemporaryCopies) {
    ModelHarness h;
    const QString uuid = canonicalUuidText(freshUuid());
    const QString leftovers[] = {uuid + QStringLiteral(".tmp"), canonicalUuidText(freshUuid()) + QStringLiteral(".tmp")};
    const QString kept[] = {
        uuid.toLower() + QStringLiteral(".tmp"),  // not a name this program writes
        uuid + QStringLiteral(".tmp.bak"),
        uuid + QStringLiteral(".json"),
        QStringLiteral("x") + uuid + QStringLiteral(".tmp"),
        QStringLiteral("notes.tmp"),
    };
    for (const QString& name : leftovers) h.write(name, "a whole library");
    for (const QString& name : kept) h.write(name, "kept");
    // Of the temporary form but no regular file: a folder, and a link whose target must survive.
    const QString folderName = canonicalUuidText(freshUuid()) + QStringLiteral(".tmp");
    ASSERT_TRUE(QDir(h.directory).mkdir(folderName));
    h.write(QStringLiteral("below/") + uuid + QStringLiteral(".tmp"), "not at the top level");
    const QString target = h.temporary.path() + QStringLiteral("/target");
    QFile(target).open(QIODevice::WriteOnly);
    const QString linkName = canonicalUuidText(freshUuid()) + QStringLiteral(".tmp");
    ASSERT_EQ(::symlink(native(target).constData(), native(h.file(linkName)).constData()), 0);

    h.start();
    for (const QString& name : leftovers) EXPECT_FALSE(h.exists(name)) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(h.exists(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(h.file(folderName)).isDir());
    EXPECT_TRUE(h.exists(QStringLiteral("below/") + uuid + QStringLiteral(".tmp")));
    EXPECT_TRUE(QFileInfo(h.file(linkName)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

}  // namespace
