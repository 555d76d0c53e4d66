// The walk's verification and report: which snapshots count, "result.json", the console line and the exit.
#include "App/SmokeTest/SmokeReport.h"

#include "App/SmokeTest/SmokeSnapshots.h"
#include "App/SmokeTest/SnapshotDirectory.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "SmokeTestSupport.h"

namespace {

// The 16 language snapshots of a complete walk, as far as the report cares: names after the fixed ones.
QStringList localeNames() {
    QStringList names;
    for (int i = 0; i < 14; ++i) names << QStringLiteral("locale-settings-%1").arg(i);
    return names << QStringLiteral("locale-arabic-login") << QStringLiteral("locale-arabic-captcha");
}

struct Reporting : ::testing::Test {
    SnapshotFolder folder;
    SmokeWalkContext& context = folder.context;
    QString console;
    QTextStream stream{&console};
    QList<int> exits;

    Reporting() {
        context.localeSnapshots = localeNames();
        context.captchaAutoSend = true;
        context.summaryAlerts = true;
    }
    // Every expected snapshot written as the walk's take writes one, but for `skipped`.
    void shootAll(const QString& skipped = {}) {
        for (const QString& name : SmokeSnapshots::expectedNames(context)) {
            if (name == skipped) continue;
            if (SnapshotDirectory::writeFile(context.directory, name + ".png", pngBytes())) context.written.insert(name);
        }
    }
    SmokeReport::Outcome finish(qint64 records = 1000) {
        return SmokeReport::finish(context, records, stream, [this](int code) { exits << code; });
    }
    QJsonObject result() const {
        return QJsonDocument::fromJson(readFile(folder.path("result.json"))).object();
    }
    void setModified(const QString& name, const QDateTime& when) const {
        const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder.path(name)).constData(), times,
                              AT_SYMLINK_NOFOLLOW),
                  0);
    }
};

TEST_F(Reporting, TheLineAndTheExitFollowTheCountAndSuccessAlsoTheProbes) {
    const struct {
        const char* label;
        QString skipped;
        bool captcha;
        bool alerts;
        const char* line;
        int exit;
        bool success;
    } cases[] = {
        {"complete", {}, true, true, "UI_SMOKE_OK screenshots=45 records=1000\n", 0, true},
        {"one missing", "compact", true, true, "UI_SMOKE_FAILED screenshots=44 records=1000\n", 1, false},
        {"captcha probe false", {}, false, true, "UI_SMOKE_OK screenshots=45 records=1000\n", 0, false},
        {"alert probe false", {}, true, false, "UI_SMOKE_OK screenshots=45 records=1000\n", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SnapshotFolder fresh;
        folder.context.directory = fresh.context.directory;
        context.written.clear();
        console.clear();
        exits.clear();
        context.captchaAutoSend = c.captcha;
        context.summaryAlerts = c.alerts;
        shootAll(c.skipped);
        ASSERT_EQ(context.written.size(), c.skipped.isEmpty() ? 45 : 44);

        const SmokeReport::Outcome outcome = finish();
        EXPECT_EQ(console.toStdString(), c.line);
        EXPECT_EQ(exits, QList<int>{c.exit});
        EXPECT_EQ(outcome.expected, 45);
        EXPECT_EQ(outcome.success, c.success);
        const QJsonObject json = result();
        EXPECT_EQ(json.keys(), (QStringList{"captchaAutoSend", "records", "screenshots", "success", "summaryAlerts"}));
        EXPECT_EQ(json.value("success").toBool(!c.success), c.success);
        EXPECT_EQ(json.value("screenshots").toInt(), c.skipped.isEmpty() ? 45 : 44);
        EXPECT_EQ(json.value("records").toInt(), 1000);
        EXPECT_EQ(json.value("captchaAutoSend").toBool(!c.captcha), c.captcha);
        EXPECT_EQ(json.value("summaryAlerts").toBool(!c.alerts), c.alerts);
        EXPECT_TRUE(readFile(folder.path("result.json")).contains("\n    \"")) << "pretty-printed";
        EXPECT_EQ(entriesOf(context.directory).size(), c.skipped.isEmpty() ? 46 : 45) << "no temporary file left";
    }
}

TEST_F(Reporting, OnlyAWholePngThisRunWroteSinceTheStartCounts) {
    shootAll();
    ASSERT_TRUE(SmokeReport::isPresent(context, "live"));
    // Each case spoils one name in a way a stale, foreign or broken file would.
    const struct {
        const char* name;
        std::function<void(Reporting&)> spoil;
    } cases[] = {
        {"library", [](Reporting& r) { r.context.written.remove("library"); }},  // left from an earlier run
        {"search", [](Reporting& r) { r.setModified("search.png", r.context.startTime.addSecs(-3600)); }},
        {"summary", [](Reporting& r) { ::truncate(QFile::encodeName(r.folder.path("summary.png")).constData(), 5); }},
        {"important", [](Reporting& r) { writeFileDirectly(r.folder.path("important.png"), QByteArray()); }},
        {"settings", [](Reporting& r) { writeFileDirectly(r.folder.path("settings.png"), "{\"not\": \"a png\"}"); }},
        {"empty", [](Reporting& r) {
             QFile::remove(r.folder.path("empty.png"));
             QDir().mkpath(r.folder.path("empty.png"));
         }},
        {"compact", [](Reporting& r) {
             writeFileDirectly(r.folder.path("elsewhere.bin"), pngBytes());
             QFile::remove(r.folder.path("compact.png"));
             QFile::link(r.folder.path("elsewhere.bin"), r.folder.path("compact.png"));
         }},
        {"diagnostics", [](Reporting& r) { QFile::remove(r.folder.path("diagnostics.png")); }},
    };
    for (const auto& c : cases) {
        c.spoil(*this);
        EXPECT_FALSE(SmokeReport::isPresent(context, c.name)) << c.name;
    }
    EXPECT_TRUE(SmokeReport::isPresent(context, "live"));
    finish();
    EXPECT_EQ(console.toStdString(), "UI_SMOKE_FAILED screenshots=37 records=1000\n");
    EXPECT_EQ(exits, QList<int>{1});
    EXPECT_FALSE(result().value("success").toBool(true));
}

TEST_F(Reporting, AFolderGivenAsALinkIsRefusedAndTheRunFailsAtTheCount) {
    QTemporaryDir target;
    const QString linked = folder.path("linked");
    ASSERT_TRUE(QFile::link(target.path(), linked));
    QString errors;
    QTextStream errorStream(&errors);
    EXPECT_FALSE(SnapshotDirectory::prepare(linked, errorStream));
    EXPECT_EQ(errors.count('\n'), 1);
    context.directory = linked;
    shootAll();  // the writes refuse the folder too, so nothing is recorded
    EXPECT_TRUE(context.written.isEmpty());
    finish(12);
    EXPECT_EQ(console.toStdString(), "UI_SMOKE_FAILED screenshots=0 records=12\n");
    EXPECT_EQ(exits, QList<int>{1});
    EXPECT_TRUE(entriesOf(target.path()).isEmpty());
}

}  // namespace
