#include "App/SmokeTest/SmokeCaptionLook.h"

#include "Model/AppModel.h"

SmokeCaptionLook SmokeCaptionLook::of(const Preferences& preferences) {
    return {preferences.captionFontSize, preferences.captionTextColor, preferences.captionBackgroundOpacity};
}

void SmokeCaptionLook::restore(AppModel& model) const {
    model.setCaptionFontSize(fontSize);
    Preferences restored = model.preferences();
    restored.captionTextColor = textColor;
    restored.captionBackgroundOpacity = backgroundOpacity;
    model.setPreferences(restored);
}
