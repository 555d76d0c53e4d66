#include "Export/ClassroomExportFormat.h"

#include <QMimeDatabase>

QList<ClassroomExportFormat> allClassroomExportFormats() {
    return {ClassroomExportFormat::docx, ClassroomExportFormat::pdf, ClassroomExportFormat::md,
            ClassroomExportFormat::txt};
}

QString rawValue(ClassroomExportFormat format) {
    switch (format) {
        case ClassroomExportFormat::docx:
            return QStringLiteral("docx");
        case ClassroomExportFormat::pdf:
            return QStringLiteral("pdf");
        case ClassroomExportFormat::md:
            return QStringLiteral("md");
        case ClassroomExportFormat::txt:
            return QStringLiteral("txt");
    }
    return QStringLiteral("txt");
}

std::optional<ClassroomExportFormat> classroomExportFormat(const QString& raw) {
    for (ClassroomExportFormat format : allClassroomExportFormats()) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

QString displayName(ClassroomExportFormat format) {
    switch (format) {
        case ClassroomExportFormat::docx:
            return QStringLiteral("Word (.docx)");
        case ClassroomExportFormat::pdf:
            return QStringLiteral("PDF (.pdf)");
        case ClassroomExportFormat::md:
            return QStringLiteral("Markdown (.md)");
        case ClassroomExportFormat::txt:
            return QStringLiteral("TXT (.txt)");
    }
    return {};
}

QString mimeType(ClassroomExportFormat format) {
    const QList<QMimeType> types =
        QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + rawValue(format));
    if (types.isEmpty() || !types.first().isValid()) return QStringLiteral("application/octet-stream");
    return types.first().name();
}
