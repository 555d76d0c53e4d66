#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "Model/AppPage.h"

// The decisions of the window's playback bar, free of widgets.

// The library page shows the player of the loaded recording itself: off the live page, with a lecture
// selected that owns the loaded recording.
bool inlineRecordingControlsVisible(AppPage page, bool hasSelection, const std::optional<QString>& recordingFile,
                                    const QStringList& availableRecordings);

// The bar is shown while audio is loaded, unless the library page already shows that recording's player.
bool playbackBarVisible(bool loaded, AppPage page, bool hasSelection, const std::optional<QString>& recordingFile,
                        const QStringList& availableRecordings);

// The slider's upper end in milliseconds: at least one second, so empty or very short audio still has a
// range.
int playbackSliderMaximum(double durationSeconds);
