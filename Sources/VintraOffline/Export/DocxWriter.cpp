#include "Export/DocxWriter.h"

#include <zip.h>

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr char kDocxFailedKey[] = "export.docxFailed";

bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isStrongRightToLeft(char32_t c) {
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL;
}

bool isStrongLeftToRight(char32_t c) {
    return QChar::direction(c) == QChar::DirL;
}

// A piece of one line that is written as one run: consecutive characters of one writing direction, with
// neutral characters (spaces, digits, punctuation) staying in the run they follow.
struct DirectionalRun {
    QString text;
    bool rightToLeft = false;
};

QList<DirectionalRun> directionalRuns(const QString& line) {
    QList<DirectionalRun> runs;
    DirectionalRun current;
    bool decided = false;
    for (qsizetype i = 0; i < line.size();) {
        // Whole code points with their original code units: dropping invalid ones is the escaper's job.
        const qsizetype length =
            line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate() ? 2 : 1;
        const char32_t c =
            length == 2 ? QChar::surrogateToUcs4(line[i], line[i + 1]) : char32_t(line[i].unicode());
        const bool rtl = isStrongRightToLeft(c);
        const bool strong = rtl || isStrongLeftToRight(c);
        if (strong && decided && rtl != current.rightToLeft && !current.text.isEmpty()) {
            runs.append(current);
            current = DirectionalRun{};
        }
        if (strong) {
            current.rightToLeft = rtl;
            decided = true;
        }
        current.text += line.mid(i, length);
        i += length;
    }
    if (!current.text.isEmpty()) runs.append(current);
    return runs;
}

QString runProperties(const NoteParagraph& paragraph, bool rightToLeft) {
    const int halfPoints = std::max(2, int(std::lround(paragraph.pointSize * 2)));
    QString properties = QStringLiteral("<w:rPr>");
    if (paragraph.bold) properties += QStringLiteral("<w:b/><w:bCs/>");
    properties += QStringLiteral("<w:color w:val=\"000000\"/><w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/>")
                      .arg(halfPoints);
    if (rightToLeft) properties += QStringLiteral("<w:rtl/>");
    properties += QStringLiteral("</w:rPr>");
    return properties;
}

QString runXml(const DirectionalRun& run, const NoteParagraph& paragraph) {
    const QString properties = runProperties(paragraph, run.rightToLeft);

    // Tabs and line separators are elements of their own in WordprocessingML, not characters of w:t.
    QString content;
    QString pending;
    auto flushText = [&] {
        if (pending.isEmpty()) return;
        content += QStringLiteral("<w:t xml:space=\"preserve\">") + DocxWriter::escapeXmlText(pending) +
                   QStringLiteral("</w:t>");
        pending.clear();
    };
    for (QChar ch : run.text) {
        if (ch == QLatin1Char('\t')) {
            flushText();
            content += QStringLiteral("<w:tab/>");
        } else if (ch == QChar(0x2028)) {
            flushText();
            content += QStringLiteral("<w:br/>");
        } else {
            pending += ch;
        }
    }
    flushText();
    return QStringLiteral("<w:r>") + properties + content + QStringLiteral("</w:r>");
}

QString paragraphXml(const QString& line, const NoteParagraph& paragraph) {
    const double size = std::max(1.0, paragraph.pointSize);
    // An "at least" line height of the font's usual line plus the 4 points of extra line spacing.
    const int lineTwips = int(std::lround((size * 1.2 + kNoteLineSpacing) * 20));
    const int afterTwips = int(std::lround(kNoteParagraphSpacing * 20));
    QString xml = QStringLiteral("<w:p><w:pPr>");
    // Natural direction: the first strong character decides, and a right-to-left paragraph is aligned to
    // the right by being a bidi paragraph (no explicit justification).
    if (noteParagraphIsRightToLeft(line)) xml += QStringLiteral("<w:bidi/>");
    xml += QStringLiteral("<w:spacing w:before=\"0\" w:after=\"%1\" w:line=\"%2\" w:lineRule=\"atLeast\"/>")
               .arg(afterTwips)
               .arg(lineTwips);
    // The paragraph mark carries the size too, so an empty paragraph is as tall as a line of its text.
    xml += runProperties(paragraph, false);
    xml += QStringLiteral("</w:pPr>");
    for (const DirectionalRun& run : directionalRuns(line)) xml += runXml(run, paragraph);
    xml += QStringLiteral("</w:p>");
    return xml;
}

// A paragraph whose text holds line breaks becomes several paragraphs with the same attributes, as in a
// text system where every paragraph separator ends a paragraph.
QStringList paragraphLines(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("\r\n|\r|\n|\u2029"));
    return text.split(separators);
}

const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

const char kPackageRelationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

const char kDocumentRelationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// Document defaults: a sans-serif family for Latin, East Asian and complex scripts, black text.
const char kStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Noto Sans\" w:hAnsi=\"Noto Sans\" w:eastAsia=\"Noto Sans CJK SC\" "
    "w:cs=\"Noto Sans Arabic\"/>"
    "<w:color w:val=\"000000\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
    "</w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:before=\"0\" w:after=\"180\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "</w:styles>";

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// Adds one part; libzip copies nothing, so the data must outlive zip_close.
bool addPart(zip_t* archive, const char* name, const QByteArray& data) {
    zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    if (source == nullptr) return false;
    if (zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

std::optional<QByteArray> readWholeSource(zip_source_t* source) {
    if (zip_source_open(source) < 0) return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const zip_int64_t n = zip_source_read(source, buffer, sizeof buffer);
        if (n < 0) {
            zip_source_close(source);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, qsizetype(n));
    }
    zip_source_close(source);
    return bytes;
}

}  // namespace

QString DocxWriter::escapeXmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Decoded by hand: toUcs4 would turn a lone surrogate into U+FFFD instead of dropping it.
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            continue;
        }
        if (!isXmlCharacter(c)) continue;
        switch (c) {
            case '&':
                out += QStringLiteral("&amp;");
                break;
            case '<':
                out += QStringLiteral("&lt;");
                break;
            case '>':
                out += QStringLiteral("&gt;");
                break;
            case '"':
                out += QStringLiteral("&quot;");
                break;
            case '\r':
                out += QStringLiteral("&#13;");
                break;
            default:
                if (QChar::requiresSurrogates(c)) {
                    out += QChar(QChar::highSurrogate(c));
                    out += QChar(QChar::lowSurrogate(c));
                } else {
                    out += QChar(static_cast<char16_t>(c));
                }
        }
    }
    return out;
}

QByteArray DocxWriter::documentXml(const NoteDocument& document) {
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>");
    for (const NoteParagraph& paragraph : document.paragraphs) {
        for (const QString& line : paragraphLines(paragraph.text)) xml += paragraphXml(line, paragraph);
    }
    xml += QStringLiteral(
               "<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"/>"
               "<w:pgMar w:top=\"%3\" w:right=\"%3\" w:bottom=\"%3\" w:left=\"%3\" w:header=\"0\" "
               "w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>")
               .arg(kPageWidthTwips)
               .arg(kPageHeightTwips)
               .arg(kMarginTwips);
    xml += QStringLiteral("</w:body></w:document>");
    return xml.toUtf8();
}

ExportBytes DocxWriter::write(const NoteDocument& document) {
    const QByteArray contentTypes(kContentTypes);
    const QByteArray packageRelationships(kPackageRelationships);
    const QByteArray documentRelationships(kDocumentRelationships);
    const QByteArray styles(kStyles);
    const QByteArray main = documentXml(document);

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFreer> target(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!target) return ExportBytes::failure(kDocxFailedKey);
    // The archive releases its source on close; keep our own reference to read the result back.
    zip_source_keep(target.get());

    zip_error_init(&error);
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target.get());  // the reference zip_open_from_source did not take
        return ExportBytes::failure(kDocxFailedKey);
    }
    // [Content_Types].xml first, as some readers expect.
    const bool added = addPart(archive.get(), "[Content_Types].xml", contentTypes) &&
                       addPart(archive.get(), "_rels/.rels", packageRelationships) &&
                       addPart(archive.get(), "word/document.xml", main) &&
                       addPart(archive.get(), "word/_rels/document.xml.rels", documentRelationships) &&
                       addPart(archive.get(), "word/styles.xml", styles);
    if (!added) return ExportBytes::failure(kDocxFailedKey);
    if (zip_close(archive.get()) < 0) return ExportBytes::failure(kDocxFailedKey);
    archive.release();  // closed successfully: zip_close freed it

    std::optional<QByteArray> bytes = readWholeSource(target.get());
    if (!bytes || bytes->isEmpty()) return ExportBytes::failure(kDocxFailedKey);
    return ExportBytes::success(std::move(*bytes));
}
