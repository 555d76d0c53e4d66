#include "App/Library/PlaybackBarPresenter.h"

#include "ViewKit/SliderMilliseconds.h"

#include <algorithm>
#include <cmath>

bool inlineRecordingControlsVisible(AppPage page, bool hasSelection, const std::optional<QString>& recordingFile,
                                    const QStringList& availableRecordings) {
    return page != AppPage::live && hasSelection && recordingFile.has_value() &&
           availableRecordings.contains(*recordingFile);
}

bool playbackBarVisible(bool loaded, AppPage page, bool hasSelection, const std::optional<QString>& recordingFile,
                        const QStringList& availableRecordings) {
    return loaded && !inlineRecordingControlsVisible(page, hasSelection, recordingFile, availableRecordings);
}

int playbackSliderMaximum(double durationSeconds) {
    const double seconds = std::isfinite(durationSeconds) ? std::max(durationSeconds, 1.0) : 1.0;
    return sliderMilliseconds(seconds);
}
