#pragma once
// What the application asks of the desktop outside itself: opening an address with its default
// application (an update download) and opening the sound settings where the microphone is granted.
// The application uses DesktopPlatformServices; tests put a fake in its place.
#include <QString>
#include <QUrl>

class PlatformServices {
  public:
    static constexpr const char* microphoneAnchor = "Privacy_Microphone";
    static constexpr const char* screenCaptureAnchor = "Privacy_ScreenCapture";

    virtual ~PlatformServices() = default;
    // Hands `url` to the desktop; false when it refused.
    virtual bool openUrl(const QUrl& url) = 0;
    // Whether openPrivacySettings(anchor) has something to open.
    virtual bool canOpenPrivacySettings(const QString& anchor) const = 0;
    // Opens the settings named by the anchor; false when there is nothing to open for it.
    virtual bool openPrivacySettings(const QString& anchor) = 0;
};
