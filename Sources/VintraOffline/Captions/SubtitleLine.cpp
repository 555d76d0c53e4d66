#include "Captions/SubtitleLine.h"

#include <QHash>
#include <QSet>

namespace {

const QString& preferDraft(const QString& draftText, const QString& recordText) {
    return draftText.isEmpty() ? recordText : draftText;
}

}  // namespace

std::vector<SubtitleLine> SubtitleLine::timeline(const std::vector<Transcript>& records,
                                                 const std::vector<CaptionDraft>& drafts) {
    QHash<QUuid, const CaptionDraft*> draftByID;
    for (const CaptionDraft& draft : drafts) draftByID.insert(draft.id, &draft);
    QSet<QUuid> recordIDs;
    for (const Transcript& record : records) recordIDs.insert(record.id);

    std::vector<SubtitleLine> lines;
    lines.reserve(records.size() + drafts.size());
    for (const Transcript& record : records) {
        const CaptionDraft* draft =
            record.state == Transcript::State::complete ? nullptr : draftByID.value(record.id, nullptr);
        if (draft) {
            lines.push_back({record.id, preferDraft(draft->source, record.source),
                             preferDraft(draft->translation, record.translation)});
        } else {
            lines.push_back({record.id, record.source, record.translation});
        }
    }
    for (const CaptionDraft& draft : drafts) {
        if (!recordIDs.contains(draft.id)) lines.push_back({draft.id, draft.source, draft.translation});
    }
    std::erase_if(lines, [](const SubtitleLine& line) { return line.source.isEmpty() && line.translation.isEmpty(); });
    return lines;
}
