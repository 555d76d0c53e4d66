#pragma once
// Study notes of a lecture as Markdown, and the one time-code format of the whole interface.
#include <QString>

#include "ZuvuruvUdar/Lecture.h"
#include "ZuvuruvUdar/NoteExportContent.h"

struct NoteExporter {
    // Title, meta line, demo marker, the summary (translated first, then the source one when the
    // languages differ), the records heading and the completed records; lines joined by "\n", ending
    // with one line feed. Interface texts in the current interface language. Never fails.
    static QString markdown(const Lecture& lecture, bool importantOnly, NoteExportContent content,
                            bool includeSummary);

    // "MM:SS" up to 59:59, then "HH:MM:SS" (hours unbounded). Truncates toward zero; negative and NaN
    // give 00:00, values beyond the 64-bit range are clamped (no undefined conversion).
    static QString timecode(double seconds);
};
