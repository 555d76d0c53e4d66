#pragma once

#include <QString>
#include <QUuid>

#include <vector>

#include "Captions/LiveCaptions.h"
#include "ZuvuruvUdar/Transcript.h"

// One entry of the subtitle list: a source text and its translation under a stable id.
struct SubtitleLine {
    QUuid id;  // the record's id, or the draft's when no record has it yet
    QString source;
    QString translation;

    bool operator==(const SubtitleLine&) const = default;

    // The lecture's records in order, each still unfinished one showing its draft's live texts where the
    // draft has them, then the drafts that have no record yet in draft order; lines without any text are
    // left out. A later draft under the same id replaces an earlier one.
    static std::vector<SubtitleLine> timeline(const std::vector<Transcript>& records,
                                              const std::vector<CaptionDraft>& drafts);
};

// Whether the subtitle list keeps to its newest line, and whether the reader is scrolling it right now.
struct SubtitleScrollFollowing {
    bool followsLatest = true;
    bool userScrolling = false;

    bool operator==(const SubtitleScrollFollowing&) const = default;
};
