#pragma once
// The desktop's side of PlatformServices. Addresses go to QDesktopServices. The microphone is granted in
// the sound settings: the first of GNOME's sound panel, pavucontrol's input tab and KDE's PulseAudio page
// found on the search path is started with its fixed arguments. There is no screen-recording grant here,
// so that anchor, like every other, opens nothing.
#include <QString>
#include <QStringList>

#include <optional>

#include "Platform/PlatformServices.h"

class DesktopPlatformServices final : public PlatformServices {
  public:
    // `searchPath` is a PATH-style list; by default the process's PATH at each call.
    explicit DesktopPlatformServices(std::optional<QString> searchPath = std::nullopt);

    bool openUrl(const QUrl& url) override;
    bool canOpenPrivacySettings(const QString& anchor) const override;
    bool openPrivacySettings(const QString& anchor) override;

    // The command that opens the anchor's settings: the first known tool found as an executable file
    // on `searchPath`, with its absolute path first; none for an anchor without settings or with no tool.
    static std::optional<QStringList> privacySettingsCommand(const QString& anchor, const QString& searchPath);

  private:
    QString searchPath() const;

    std::optional<QString> searchPath_;
};
