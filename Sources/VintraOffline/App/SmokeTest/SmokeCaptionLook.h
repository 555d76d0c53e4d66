#pragma once

#include "Services/Preferences.h"

#include <optional>

class AppModel;

// The caption look the walk changes while it shows the subtitle window in several looks, kept so that the
// walk can put it back as it was, unset fields included.
struct SmokeCaptionLook {
    double fontSize = 20;
    std::optional<CaptionTextColor> textColor;
    std::optional<double> backgroundOpacity;

    static SmokeCaptionLook of(const Preferences& preferences);
    // The font size through its setter; the colour and the opacity written back into the preferences as
    // they were (empty when they had never been set), since their setters can only store a value.
    void restore(AppModel& model) const;
};
