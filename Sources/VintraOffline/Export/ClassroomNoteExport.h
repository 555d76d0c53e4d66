#pragma once

#include "Export/ClassroomExportFormat.h"
#include "Export/ExportBytes.h"
#include "Export/NoteDocument.h"
#include "ZuvuruvUdar/Lecture.h"
#include "ZuvuruvUdar/NoteExportContent.h"

// The notes of one lecture as a styled document (title, meta line, optional demo note and summary, then
// the records), and the bytes of each export format. Texts are looked up in the interface language of the
// moment the document is built. Markdown comes from the note renderer, the other three from the document,
// so the files of one lecture agree.
class ClassroomNoteExport {
  public:
    static NoteDocument document(const Lecture& lecture, bool importantOnly, NoteExportContent content,
                                 bool includeSummary);

    static ExportBytes bytes(ClassroomExportFormat format, const Lecture& lecture, bool importantOnly,
                             NoteExportContent content, bool includeSummary);
};
