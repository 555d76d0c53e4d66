#include "Model/CaptionLook.h"

#include <algorithm>
#include <cmath>

#include "Model/CaptionAppearance.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QString subtitleWindowTitle() {
    return L10n::t(QStringLiteral("ui.b19293d3206a15c1"));
}

}  // namespace

CaptionLook::CaptionLook(Context context, QObject* parent) : QObject(parent), context_(std::move(context)) {}

CaptionLook::~CaptionLook() = default;

void CaptionLook::setSubtitleVisible(bool value) {
    if (subtitleVisible_ == value) return;
    subtitleVisible_ = value;
    emit subtitleVisibleChanged();
}

void CaptionLook::toggleSubtitles() {
    if (panel_ && subtitleVisible_) {
        setSubtitleVisible(false);
        return;
    }
    if (!panel_) {
        if (!context_.panelFactory) return;
        const Preferences& preferences = context_.preferences();
        SubtitlePanelPort::Spec spec;
        spec.width = 1000;
        spec.height = std::max(7 * drawnCaptionFontSize(preferences.captionFontSize) + 70, 420.0);
        spec.backgroundOpacity = effectiveCaptionOpacity(preferences.captionBackgroundOpacity);
        spec.title = subtitleWindowTitle();
        panel_ = context_.panelFactory(spec);
        if (!panel_) return;
    }
    setSubtitleVisible(true);
}

void CaptionLook::store(const Preferences& next) {
    context_.storePreferences(next);
    refresh();
}

void CaptionLook::setFontSize(double size) {
    if (!std::isfinite(size)) return;
    Preferences next = context_.preferences();
    next.captionFontSize = clampedCaptionFontSize(size);
    store(next);
}

void CaptionLook::setBackgroundOpacity(double opacity) {
    if (!std::isfinite(opacity)) return;
    Preferences next = context_.preferences();
    next.captionBackgroundOpacity = std::clamp(opacity, 0.1, 1.0);
    store(next);
}

void CaptionLook::setTextColor(double red, double green, double blue) {
    Preferences next = context_.preferences();
    next.captionTextColor = CaptionTextColor{red, green, blue};
    store(next);
}

void CaptionLook::setDisplayContent(CaptionDisplayContent content) {
    Preferences next = context_.preferences();
    next.captionDisplayContent = content;
    store(next);
}

void CaptionLook::refresh() {
    ++revision_;
    emit revisionChanged();
}

void CaptionLook::refreshTitle() {
    if (panel_) panel_->setTitle(subtitleWindowTitle());
}
