#pragma once

#include "ZuvuruvUdar/Library.h"

#include <QString>
#include <QTextStream>

class AppModel;

// The library page with a recording loaded: two minutes of silence written as the selected lecture's only
// recording, every record pointing into it, the player at 13 s. Undone from the library kept beforehand.
namespace SmokePlaybackPreview {

inline constexpr auto fileName = "ui-playback-preview.wav";
inline constexpr double position = 13.0;

// "<data directory>/Recordings/ui-playback-preview.wav".
QString path(const AppModel& model);

// Writes the recording and points the selected lecture at it, then loads it (a failure to load becomes the
// model's error message) and seeks. False, with the library unchanged, when no lecture is selected; false
// after "UI_PLAYBACK_PREVIEW_FAILED" on `console` when the folder or the file cannot be made.
bool install(AppModel& model, QTextStream& console);

// Puts `saved` back and shows the library searched for "law of demand", the selection following it.
void showSearch(AppModel& model, const Library& saved);

// Stops the player, removes the recording and then shows the search on the library as it was.
void undo(AppModel& model, const Library& saved);

}  // namespace SmokePlaybackPreview
