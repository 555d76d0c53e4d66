#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

#include "Export/ClassroomExportFormat.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/NoteExporter.h"

// What the note export sheet hands back.
struct ClassroomExportOptions {
    ClassroomExportFormat format = ClassroomExportFormat::md;
    NoteExportContent content = NoteExportContent::bilingual;
    bool includeSummary = true;

    bool operator==(const ClassroomExportOptions&) const = default;
};

// What the note export needs of the desktop: the clipboard, the save dialog and the document writers.
class NoteExportIO {
  public:
    virtual ~NoteExportIO() = default;
    // Replaces the clipboard's content with the text.
    virtual void copyText(const QString& text) = 0;
    // Asks for the destination of one format, proposing the file name, without blocking the event loop:
    // the chosen path, or none when the user cancels or `cancel` fires first (which also closes the
    // question).
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(const QString& proposedName,
                                                               ClassroomExportFormat format,
                                                               std::shared_ptr<CancelToken> cancel) = 0;
    // The bytes of a DOCX, PDF or plain-text note document, or the failure's user-facing description.
    virtual std::variant<QByteArray, QString> document(const Lecture& lecture, bool importantOnly,
                                                       const ClassroomExportOptions& options) = 0;
};
