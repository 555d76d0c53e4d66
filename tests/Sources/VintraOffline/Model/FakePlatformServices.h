#pragma once
// The desktop as tests see it: every address and settings anchor it is asked to open, with answers the
// test sets.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

#include "Platform/PlatformServices.h"

class FakePlatformServices final : public PlatformServices {
  public:
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return acceptsUrls;
    }
    bool canOpenPrivacySettings(const QString& anchor) const override {
        return hasSoundSettings && anchor == QLatin1String(microphoneAnchor);
    }
    bool openPrivacySettings(const QString& anchor) override {
        privacyRequests << anchor;
        return canOpenPrivacySettings(anchor);
    }

    bool acceptsUrls = true;
    bool hasSoundSettings = true;
    std::vector<QUrl> opened;
    QStringList privacyRequests;
};
