#include "Platform/DesktopPlatformServices.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

#include "Platform/DetachedSpawn.h"

namespace {

struct SoundSettingsTool {
    const char* program;
    std::array<const char*, 1> arguments;
};

// In the order they are tried: GNOME's sound panel, pavucontrol on its input devices tab, KDE's page.
constexpr std::array<SoundSettingsTool, 3> kMicrophoneTools = {{
    {"gnome-control-center", {"sound"}},
    {"pavucontrol", {"--tab=4"}},
    {"systemsettings", {"kcm_pulseaudio"}},
}};

std::optional<QString> findExecutable(const QString& program, const QString& searchPath) {
    for (const QString& directory : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (!directory.startsWith(u'/')) continue;  // a relative entry would depend on the working directory
        const QString candidate = QDir(directory).filePath(program);
        const QFileInfo info(candidate);
        if (info.isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

DesktopPlatformServices::DesktopPlatformServices(std::optional<QString> searchPath)
    : searchPath_(std::move(searchPath)) {}

QString DesktopPlatformServices::searchPath() const {
    return searchPath_ ? *searchPath_ : qEnvironmentVariable("PATH");
}

bool DesktopPlatformServices::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

std::optional<QStringList> DesktopPlatformServices::privacySettingsCommand(const QString& anchor,
                                                                           const QString& searchPath) {
    if (anchor != QLatin1String(microphoneAnchor)) return std::nullopt;
    for (const SoundSettingsTool& tool : kMicrophoneTools) {
        const std::optional<QString> path = findExecutable(QString::fromLatin1(tool.program), searchPath);
        if (!path) continue;
        QStringList command{*path};
        for (const char* argument : tool.arguments) command << QString::fromLatin1(argument);
        return command;
    }
    return std::nullopt;
}

bool DesktopPlatformServices::canOpenPrivacySettings(const QString& anchor) const {
    return privacySettingsCommand(anchor, searchPath()).has_value();
}

bool DesktopPlatformServices::openPrivacySettings(const QString& anchor) {
    const std::optional<QStringList> command = privacySettingsCommand(anchor, searchPath());
    return command && spawnDetached(*command).has_value();
}
