// ctest-label: ui
// The desktop layer's sound settings: which tool opens the microphone grant, how it is started (fixed
// arguments, reaped when it ends), and that nothing opens without a tool or for other anchors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>

#include "Platform/DesktopPlatformServices.h"
#include "Platform/DetachedSpawn.h"

namespace {

// Waits (bounded) until `condition` holds.
bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

struct ToolDirectory {
    QTemporaryDir directory;
    QString output() const { return directory.filePath(QStringLiteral("arguments.txt")); }
    // A tool that writes its arguments, one a line, to output().
    void addTool(const QString& name) const {
        const QString path = directory.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + QFile::encodeName(output()) + ".tmp\"\nmv \"" +
                   QFile::encodeName(output()) + ".tmp\" \"" + QFile::encodeName(output()) + "\"\n");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    }
    QString written() const {
        QFile file(output());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST(DesktopPlatformServices, TheMicrophoneOpensTheFirstSoundToolOnThePath) {
    ToolDirectory tools;
    ToolDirectory later;
    const QString path = QStringLiteral("relative:") + tools.directory.path() + u':' + later.directory.path();
    // None yet: nothing is offered and nothing starts.
    DesktopPlatformServices desktop(path);
    EXPECT_FALSE(desktop.canOpenPrivacySettings(QStringLiteral("Privacy_Microphone")));
    EXPECT_FALSE(desktop.openPrivacySettings(QStringLiteral("Privacy_Microphone")));

    later.addTool(QStringLiteral("systemsettings"));
    tools.addTool(QStringLiteral("pavucontrol"));
    EXPECT_EQ(DesktopPlatformServices::privacySettingsCommand(QStringLiteral("Privacy_Microphone"), path),
              (QStringList{tools.directory.filePath(QStringLiteral("pavucontrol")), QStringLiteral("--tab=4")}));
    ASSERT_TRUE(desktop.canOpenPrivacySettings(QStringLiteral("Privacy_Microphone")));
    ASSERT_TRUE(desktop.openPrivacySettings(QStringLiteral("Privacy_Microphone")));
    ASSERT_TRUE(eventually([&] { return QFile::exists(tools.output()); }));
    EXPECT_EQ(tools.written(), QStringLiteral("--tab=4\n"));
    EXPECT_FALSE(QFile::exists(later.output()));

    // The preferred tool wins wherever it stands on the path.
    later.addTool(QStringLiteral("gnome-control-center"));
    EXPECT_EQ(DesktopPlatformServices::privacySettingsCommand(QStringLiteral("Privacy_Microphone"), path),
              (QStringList{later.directory.filePath(QStringLiteral("gnome-control-center")), QStringLiteral("sound")}));
}

TEST(DesktopPlatformServices, OtherAnchorsOpenNothing) {
    ToolDirectory tools;
    for (const char* name : {"gnome-control-center", "pavucontrol", "systemsettings"}) tools.addTool(QString::fromLatin1(name));
    DesktopPlatformServices desktop(tools.directory.path());
    for (const char* anchor : {"Privacy_ScreenCapture", "Privacy_Camera", "", "Privacy_Microphone "}) {
        EXPECT_FALSE(desktop.canOpenPrivacySettings(QString::fromLatin1(anchor))) << anchor;
        EXPECT_FALSE(desktop.openPrivacySettings(QString::fromLatin1(anchor))) << anchor;
    }
    QThread::msleep(50);
    EXPECT_FALSE(QFile::exists(tools.output()));
}

TEST(DetachedSpawn, TheToolRunsInItsOwnSessionAndIsReaped) {
    QTemporaryDir directory;
    const QString output = directory.filePath(QStringLiteral("session"));
    const std::optional<pid_t> pid = spawnDetached(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("cut -d' ' -f6 /proc/$$/stat > '%1.tmp'; ls /proc/self/fd >> '%1.tmp'; mv '%1.tmp' '%1'").arg(output)});
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(eventually([&] { return QFile::exists(output); }));
    // Once it has ended, the reaper has collected it: no zombie answers for the id.
    EXPECT_TRUE(eventually([&] { return ::kill(*pid, 0) != 0 && errno == ESRCH; }));
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().trimmed().toInt(), int(*pid)) << "a session of its own";
    // 0, 1, 2 and the directory ls reads; nothing of the test's.
    EXPECT_LE(lines.size() - 1, 4) << lines.join(u' ').toStdString();

    EXPECT_FALSE(spawnDetached({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("true")}).has_value());
    EXPECT_FALSE(spawnDetached({directory.filePath(QStringLiteral("missing"))}).has_value());
}

}  // namespace
