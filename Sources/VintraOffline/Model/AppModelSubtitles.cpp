// The floating subtitle window, built on first use (its presenter in the app shows, hides and repaints it
// from subtitleVisible and the caption appearance), and the validating caption appearance setters.
#include <cmath>

#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/MissingDirectories.h"

void AppModel::toggleSubtitles() {
    if (subtitlePanel_ && subtitleVisible_) {
        setSubtitleVisible(false);
        return;
    }
    if (!subtitlePanel_) {
        if (!subtitlePanelFactory_) return;
        SubtitlePanelPort::Spec spec;
        spec.width = 1000;
        spec.height = std::max(7 * drawnCaptionFontSize(preferences_.captionFontSize) + 70, 420.0);
        spec.backgroundOpacity = effectiveCaptionOpacity(preferences_.captionBackgroundOpacity);
        spec.title = L10n::t(QStringLiteral("ui.b19293d3206a15c1"));
        subtitlePanel_ = subtitlePanelFactory_(spec);
        if (!subtitlePanel_) return;
    }
    setSubtitleVisible(true);
}

void AppModel::setCaptionFontSize(double size) {
    if (!std::isfinite(size)) return;
    Preferences next = preferences_;
    next.captionFontSize = clampedCaptionFontSize(size);
    setPreferences(next);
    savePreferences();
    refreshCaptionAppearance();
}

void AppModel::setCaptionBackgroundOpacity(double opacity) {
    if (!std::isfinite(opacity)) return;
    Preferences next = preferences_;
    next.captionBackgroundOpacity = std::clamp(opacity, 0.1, 1.0);
    setPreferences(next);
    savePreferences();
    refreshCaptionAppearance();
}

void AppModel::setCaptionTextColor(double red, double green, double blue) {
    Preferences next = preferences_;
    next.captionTextColor = CaptionTextColor{red, green, blue};
    setPreferences(next);
    savePreferences();
    refreshCaptionAppearance();
}

void AppModel::setCaptionDisplayContent(CaptionDisplayContent content) {
    Preferences next = preferences_;
    next.captionDisplayContent = content;
    setPreferences(next);
    savePreferences();
    refreshCaptionAppearance();
}

void AppModel::openDataDirectory() {
    try {
        createMissingDirectories(dataDirectory_);
    } catch (const std::exception&) {
        // The file browser is asked all the same; it shows its own message for a missing folder.
    }
    if (directoryOpener_) directoryOpener_(dataDirectory_);
}
