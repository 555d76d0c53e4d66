#pragma once
// Which sides of each transcript record notes show: both, the source only or the translation only.
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

enum class NoteExportContent { bilingual, source, translation };

const QList<NoteExportContent>& allNoteExportContents();
QString noteExportContentRawValue(NoteExportContent content);
std::optional<NoteExportContent> noteExportContentFromRawValue(QStringView raw);
// The localised title, looked up at every call.
QString noteExportContentTitle(NoteExportContent content);
bool noteExportContentShowsSource(NoteExportContent content);
bool noteExportContentShowsTranslation(NoteExportContent content);
