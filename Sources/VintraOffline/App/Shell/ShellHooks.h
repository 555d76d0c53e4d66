#pragma once

#include <QUuid>

#include <functional>

// Commands of the shell whose work belongs to subsystems that plug in later (capture, summaries, the
// update check). An empty hook makes its command do nothing; its enablement still follows the model.
struct ShellHooks {
    std::function<void()> toggleCapture;
    std::function<void()> generateSummary;
    std::function<bool(const QUuid& lectureID)> summaryQueued;
    std::function<void()> checkForUpdates;  // a non-quiet update check
};
