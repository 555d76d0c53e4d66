#pragma once

#include <QList>
#include <QString>

#include <optional>

// The file formats of a note export, in the order the export sheet offers them. The raw value is the
// file name extension.
enum class ClassroomExportFormat { docx, pdf, md, txt };

QList<ClassroomExportFormat> allClassroomExportFormats();
QString rawValue(ClassroomExportFormat format);
// Exactly the four raw values, case-sensitive; anything else gives no format.
std::optional<ClassroomExportFormat> classroomExportFormat(const QString& raw);
// The name shown in the export sheet; the same in every interface language.
QString displayName(ClassroomExportFormat format);
// The MIME type of the format's extension (the save dialog's filter), or the generic binary type.
QString mimeType(ClassroomExportFormat format);
