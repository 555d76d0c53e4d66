#include "Services/ExportFileName.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace {

// Control characters (Cc) and format characters (Cf: the bidirectional overrides such as U+202E that
// would show "fdp.exe" as "exe.pdf", zero-width joiners, tags) never reach a file name. Walked by code
// point, so format characters beyond the BMP go too.
QString withoutControlAndFormatCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const uint codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format) continue;
        const char32_t scalar = codePoint;
        out += QString::fromUcs4(&scalar, 1);
    }
    return out;
}

// A leading "." would make a hidden file (".env.pdf").
QString withoutLeadingDots(QString text) {
    qsizetype dots = 0;
    while (dots < text.size() && text[dots] == QLatin1Char('.')) ++dots;
    return text.mid(dots);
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
    stem = cutAtGraphemeBoundary(withoutLeadingDots(withoutControlAndFormatCharacters(stem)), kExportFileNameMaxStemBytes);
    if (stem.trimmed().isEmpty()) {
        stem = cutAtGraphemeBoundary(withoutLeadingDots(withoutControlAndFormatCharacters(emptyStem)),
                                     kExportFileNameMaxStemBytes);
        stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    return stem + QLatin1Char('.') + extension;
}
