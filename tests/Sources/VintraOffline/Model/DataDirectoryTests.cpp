// ctest-label: app-model
#include <gtest/gtest.h>

#include <QDir>

#include "Model/DataDirectory.h"

namespace {

const DataDirectoryPlaces places{QStringLiteral("/tmp/t"), QStringLiteral("/home/u/.local/share")};

struct Case {
    const char* name;
    QStringList arguments;
    std::optional<QString> override;
    QString path;  // empty: a fresh preview directory under the temporary directory
    bool preview;
    bool services;
};

TEST(DataDirectory, FirstRuleThatAppliesWins) {
    const QString app = QStringLiteral("VintraOffline");
    const QString dd = QStringLiteral("--data-directory");
    const std::vector<Case> cases = {
        {"plain start", {app}, std::nullopt, "/home/u/.local/share/VintraOffline", false, true},
        {"option", {app, dd, "/data/a"}, std::nullopt, "/data/a", false, true},
        {"two options: the first wins",
         {app, dd, "/data/a", dd, "/data/b"},
         std::nullopt,
         "/data/a",
         false,
         true},
        {"trailing option is ignored",
         {app, dd},
         std::nullopt,
         "/home/u/.local/share/VintraOffline",
         false,
         true},
        {"preview with the option", {app, "--demo", dd, "/data/a"}, std::nullopt, "/data/a", true, false},
        {"smoke test alone", {app, "--ui-smoke-test"}, std::nullopt, "", true, false},
        {"override beats everything",
         {app, "--demo", dd, "/data/a"},
         QStringLiteral("/data/o"),
         "/data/o",
         true,
         false},
        {"override without preview", {app}, QStringLiteral("/data/o"), "/data/o", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataDirectoryChoice choice = settleDataDirectory(c.arguments, c.override, places);
        EXPECT_EQ(choice.previewMode, c.preview);
        EXPECT_EQ(choice.servicesEnabled, c.services);
        if (c.path.isEmpty()) {
            EXPECT_TRUE(choice.path.startsWith(QStringLiteral("/tmp/t/VintraOffline-Preview-")))
                << choice.path.toStdString();
        } else {
            EXPECT_EQ(choice.path, c.path);
        }
    }
}

TEST(DataDirectory, EveryPreviewRunGetsAFreshUpperCaseDirectory) {
    const QStringList arguments = {QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")};
    const QString first = settleDataDirectory(arguments, std::nullopt, places).path;
    const QString second = settleDataDirectory(arguments, std::nullopt, places).path;
    EXPECT_NE(first, second);
    const QString uuid = QDir(first).dirName().mid(QStringLiteral("VintraOffline-Preview-").size());
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
}

}  // namespace
