#include "Services/ExportFileName.h"

#include <QTextBoundaryFinder>

namespace {

QString withoutControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        if (ch.category() != QChar::Other_Control) out += ch;
    }
    return out;
}

// The longest prefix of whole grapheme clusters whose UTF-8 form fits in maxBytes.
QString cutAtGraphemeBoundary(const QString& text, int maxBytes) {
    if (text.toUtf8().size() <= maxBytes) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fitting = 0;
    qsizetype bytes = 0;
    for (qsizetype boundary = finder.toNextBoundary(); boundary > 0; boundary = finder.toNextBoundary()) {
        bytes += QStringView(text).mid(fitting, boundary - fitting).toUtf8().size();
        if (bytes > maxBytes) break;
        fitting = boundary;
    }
    return text.left(fitting);
}

}  // namespace

QString exportFileName(const QString& title, const QString& extension, const QString& emptyStem) {
    QString stem = title;
    stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    stem.replace(QLatin1Char(':'), QLatin1Char('-'));
    stem = cutAtGraphemeBoundary(withoutControlCharacters(stem), kExportFileNameMaxStemBytes);
    if (stem.trimmed().isEmpty()) {
        stem = cutAtGraphemeBoundary(withoutControlCharacters(emptyStem), kExportFileNameMaxStemBytes);
        stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    return stem + QLatin1Char('.') + extension;
}
