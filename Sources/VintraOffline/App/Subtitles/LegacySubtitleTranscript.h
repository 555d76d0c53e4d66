#pragma once

#include <QColor>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "Captions/SubtitleLine.h"
#include "Services/Preferences.h"

// What the table rendering of the subtitle list shows: the lines with their style, and the owner's
// follow-latest flag as it reads now (the table hands changes back through its coordinator's
// onFollowingChanged). The owner builds a fresh one on every change.
struct LegacySubtitleTranscript {
    std::vector<SubtitleLine> lines;
    std::optional<QUuid> lectureID;
    qint64 appearance = 0;
    double fontSize = 20;
    CaptionDisplayContent content = CaptionDisplayContent::bilingual;
    QColor sourceColor;
    QColor translationColor;
    QString emptyMessage;
    bool followsLatest = true;

    // Any difference counts as a change of style.
    bool sameStyle(const LegacySubtitleTranscript& other) const {
        return appearance == other.appearance && fontSize == other.fontSize && content == other.content &&
               sourceColor == other.sourceColor && translationColor == other.translationColor &&
               emptyMessage == other.emptyMessage;
    }
};
