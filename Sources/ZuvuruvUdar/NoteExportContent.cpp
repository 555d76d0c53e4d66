#include "ZuvuruvUdar/NoteExportContent.h"

#include "ZuvuruvUdar/L10n.h"

const QList<NoteExportContent>& allNoteExportContents() {
    static const QList<NoteExportContent> all{NoteExportContent::bilingual, NoteExportContent::source,
                                              NoteExportContent::translation};
    return all;
}

QString noteExportContentRawValue(NoteExportContent content) {
    switch (content) {
        case NoteExportContent::bilingual:
            return QStringLiteral("bilingual");
        case NoteExportContent::source:
            return QStringLiteral("source");
        case NoteExportContent::translation:
            return QStringLiteral("translation");
    }
    return {};
}

std::optional<NoteExportContent> noteExportContentFromRawValue(QStringView raw) {
    for (NoteExportContent content : allNoteExportContents()) {
        if (raw == noteExportContentRawValue(content)) return content;
    }
    return std::nullopt;
}

QString noteExportContentTitle(NoteExportContent content) {
    switch (content) {
        case NoteExportContent::bilingual:
            return L10n::t(QStringLiteral("ui.009391ed0b611436"));
        case NoteExportContent::source:
            return L10n::t(QStringLiteral("ui.54bf57d075cf81f2"));
        case NoteExportContent::translation:
            return L10n::t(QStringLiteral("ui.db9416dee8bb9045"));
    }
    return {};
}

bool noteExportContentShowsSource(NoteExportContent content) {
    return content != NoteExportContent::translation;
}

bool noteExportContentShowsTranslation(NoteExportContent content) {
    return content != NoteExportContent::source;
}
