#include "Export/PdfTextMapping.h"

#include <QGlyphRun>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The PostScript name (name table, name ID 6), which is what the PDF writer calls the font.
QString postScriptNameOf(const QRawFont& font) {
    const QByteArray table = font.fontTable("name");
    const auto u16 = [&](qsizetype at) -> int {
        return at >= 0 && at + 2 <= table.size() ? (uchar(table[at]) << 8) | uchar(table[at + 1]) : -1;
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + 12 * qsizetype(i);
        const int platform = u16(record);
        const int nameId = u16(record + 6);
        const int length = u16(record + 8);
        const int offset = u16(record + 10);
        if (nameId != 6 || length < 0 || offset < 0 || strings < 0) continue;
        const qsizetype start = qsizetype(strings) + offset;
        if (start + length > table.size()) continue;
        const QByteArray raw = table.mid(start, length);
        if (platform == 1) return QString::fromLatin1(raw);
        QString name;
        for (qsizetype at = 0; at + 1 < raw.size(); at += 2)
            name += QChar(char16_t((uchar(raw[at]) << 8) | uchar(raw[at + 1])));
        return name;
    }
    return {};
}

// The glyph the font's character map gives one code point, or 0.
quint32 mappedGlyph(const QRawFont& font, QStringView codePoint) {
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    if (!font.glyphIndexesForChars(codePoint.data(), int(codePoint.size()), glyphs, &count) || count != 1)
        return 0;
    return glyphs[0];
}

// Letters that join (Arabic and its kind) take contextual forms and ligatures: their glyphs are found
// character by character.
bool hasJoiningLetters(QStringView text) {
    for (const QChar c : text) {
        const QChar::JoiningType joining = c.joiningType();
        if (joining != QChar::Joining_None && joining != QChar::Joining_Transparent) return true;
    }
    return false;
}

qsizetype codePointWidth(QStringView text, qsizetype at) {
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

QString reversedCodePoints(const QString& text) {
    QString reversed;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype width = codePointWidth(text, at);
        reversed.prepend(QStringView(text).sliced(at, width));
        at += width;
    }
    return reversed;
}

QString hexUtf16(const QString& text) {
    QString hex;
    for (const QChar c : text) hex += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return hex;
}

QString fromHexUtf16(QStringView hex) {
    QString text;
    for (qsizetype at = 0; at + 4 <= hex.size(); at += 4) text += QChar(char16_t(hex.sliced(at, 4).toUInt(nullptr, 16)));
    return text;
}

// The entries of a ToUnicode CMap: code -> text.
QMap<uint, QString> cmapEntries(const QString& body) {
    QMap<uint, QString> entries;
    static const QRegularExpression sections(QStringLiteral("begin(bfrange|bfchar)([\\s\\S]*?)end\\1"));
    static const QRegularExpression arrayRange(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*\\[([^\\]]*)\\]"));
    static const QRegularExpression plainRange(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
    static const QRegularExpression pair(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]*)>"));
    static const QRegularExpression hexString(QStringLiteral("<([0-9A-Fa-f]*)>"));
    for (auto section = sections.globalMatch(body); section.hasNext();) {
        const QRegularExpressionMatch found = section.next();
        const QString content = found.captured(2);
        if (found.captured(1) == QLatin1String("bfchar")) {
            for (auto it = pair.globalMatch(content); it.hasNext();) {
                const auto entry = it.next();
                entries.insert(entry.captured(1).toUInt(nullptr, 16), fromHexUtf16(entry.captured(2)));
            }
            continue;
        }
        QString rest = content;
        for (auto it = arrayRange.globalMatch(content); it.hasNext();) {
            const auto entry = it.next();
            uint code = entry.captured(1).toUInt(nullptr, 16);
            for (auto value = hexString.globalMatch(entry.captured(3)); value.hasNext();)
                entries.insert(code++, fromHexUtf16(value.next().captured(1)));
        }
        rest.remove(arrayRange);
        for (auto it = plainRange.globalMatch(rest); it.hasNext();) {
            const auto entry = it.next();
            const uint first = entry.captured(1).toUInt(nullptr, 16);
            const uint last = entry.captured(2).toUInt(nullptr, 16);
            QString value = fromHexUtf16(entry.captured(3));
            for (uint code = first; code <= last && code - first < 65536; ++code) {
                entries.insert(code, value);
                if (!value.isEmpty()) value.back() = QChar(char16_t(value.back().unicode() + 1));
            }
        }
    }
    return entries;
}

// The CMap with its mapping sections written anew as bfchar blocks (at most 100 entries each).
QString rewrittenCmap(const QString& body, const QMap<uint, QString>& entries) {
    static const QRegularExpression firstSection(QStringLiteral("(?m)^[0-9]+ begin(bfrange|bfchar)"));
    const qsizetype start = body.indexOf(firstSection);
    const qsizetype end = body.indexOf(QLatin1String("endcmap"));
    if (start < 0 || end < start) return {};
    QString sections;
    std::vector<std::pair<uint, QString>> list(entries.keyValueBegin(), entries.keyValueEnd());
    for (size_t first = 0; first < list.size(); first += 100) {
        const size_t last = std::min(list.size(), first + 100);
        sections += QStringLiteral("%1 beginbfchar\n").arg(last - first);
        for (size_t i = first; i < last; ++i) {
            sections += QStringLiteral("<%1> <%2>\n")
                            .arg(QStringLiteral("%1").arg(list[i].first, 4, 16, QLatin1Char('0')).toUpper(),
                                 hexUtf16(list[i].second));
        }
        sections += QStringLiteral("endbfchar\n");
    }
    return body.first(start) + sections + body.sliced(end);
}

struct Edit {
    qsizetype start;
    qsizetype end;
    QByteArray bytes;
};

// Applies non-overlapping edits and moves every cross-reference offset and startxref with them.
QByteArray withEdits(const QByteArray& pdf, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    const auto moved = [&](qsizetype offset) {
        qsizetype shift = 0;
        for (const Edit& edit : edits) {
            if (edit.end <= offset) shift += edit.bytes.size() - (edit.end - edit.start);
        }
        return offset + shift;
    };
    const qsizetype xref = pdf.lastIndexOf("\nxref\n");
    if (xref < 0) return pdf;
    QByteArray out;
    qsizetype cursor = 0;
    for (const Edit& edit : edits) {
        if (edit.start < cursor || edit.end > xref) return pdf;
        out += pdf.mid(cursor, edit.start - cursor);
        out += edit.bytes;
        cursor = edit.end;
    }
    out += pdf.mid(cursor, xref + 1 - cursor);
    // "xref\n0 N\n" then N entries of "oooooooooo ggggg n \n".
    QByteArray table = pdf.mid(xref + 1);
    static const QRegularExpression entry(QStringLiteral("(?m)^([0-9]{10}) ([0-9]{5}) n"));
    QString text = QString::fromLatin1(table);
    const qsizetype trailer = text.indexOf(QLatin1String("trailer"));
    if (trailer < 0) return pdf;
    QString entries = text.first(trailer);
    for (auto it = entry.globalMatch(entries); it.hasNext();) {
        const auto found = it.next();
        const qsizetype offset = found.captured(1).toLongLong();
        entries.replace(found.capturedStart(1), 10, QStringLiteral("%1").arg(moved(offset), 10, 10, QLatin1Char('0')));
    }
    QString tail = text.sliced(trailer);
    static const QRegularExpression startXref(QStringLiteral("startxref\\s+([0-9]+)"));
    const auto start = startXref.match(tail);
    if (!start.hasMatch()) return pdf;
    tail.replace(start.capturedStart(1), start.capturedLength(1), QString::number(out.size()));
    return out + (entries + tail).toLatin1();
}

}  // namespace

QString PdfTextMapping::nameOf(const QRawFont& font) {
    const QString key = font.familyName() + u'\n' + font.styleName() + u'\n' + QString::number(font.weight());
    auto name = postScriptNames_.find(key);
    if (name == postScriptNames_.end()) name = postScriptNames_.insert(key, postScriptNameOf(font));
    return *name;
}

PdfTextMapping::FontGlyphs& PdfTextMapping::glyphsOf(const QRawFont& font) {
    FontGlyphs& glyphs = fonts_[nameOf(font)];
    if (!glyphs.font.isValid()) glyphs.font = font;
    return glyphs;
}

void PdfTextMapping::addLine(const QTextLine& line, const QString& blockText) {
    addCharacters(line, blockText);
    const QStringView text = QStringView(blockText).sliced(line.textStart(), line.textLength());
    if (hasJoiningLetters(text)) addClusters(line, blockText);
}

// Each character stands for the glyph its font's character map gives it, where the line used that glyph.
void PdfTextMapping::addCharacters(const QTextLine& line, const QString& blockText) {
    const QStringView text = QStringView(blockText).sliced(line.textStart(), line.textLength());
    for (const QGlyphRun& run : line.glyphRuns()) {
        FontGlyphs& glyphs = glyphsOf(run.rawFont());
        const QList<quint32> indexes = run.glyphIndexes();
        const QSet<quint32> used(indexes.begin(), indexes.end());
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype width = codePointWidth(text, at);
            const quint32 glyph = mappedGlyph(run.rawFont(), text.sliced(at, width));
            if (glyph != 0 && used.contains(glyph) && !glyphs.text.contains(glyph))
                glyphs.text.insert(glyph, text.sliced(at, width).toString());
            at += width;
        }
    }
}

// Shaped text: the characters whose glyphs overlap form one cluster; a cluster drawn as one glyph (a
// joined form, a ligature such as lam-alef) gives that glyph the cluster's characters.
void PdfTextMapping::addClusters(const QTextLine& line, const QString& blockText) {
    struct Cluster {
        QString text;
        QSet<std::pair<QString, quint32>> glyphs;
        bool rightToLeft = false;
    };
    Cluster current;
    const auto flush = [&] {
        if (current.glyphs.size() == 1) {
            const auto& [font, glyph] = *current.glyphs.begin();
            // Extractors put the characters of a right-to-left word into reading order by reversing
            // them after the map, so the characters of one right-to-left glyph are given reversed.
            fonts_[font].text.insert(glyph, current.rightToLeft ? reversedCodePoints(current.text) : current.text);
        }
        current = Cluster{};
    };
    const int end = line.textStart() + line.textLength();
    for (int at = line.textStart(); at < end;) {
        const int width = int(codePointWidth(blockText, at));
        QSet<std::pair<QString, quint32>> glyphs;
        bool rightToLeft = false;
        for (const QGlyphRun& run : line.glyphRuns(at, width)) {
            rightToLeft = rightToLeft || run.isRightToLeft();
            const QString font = nameOf(run.rawFont());
            (void)glyphsOf(run.rawFont());
            for (const quint32 glyph : run.glyphIndexes()) glyphs.insert({font, glyph});
        }
        if (!current.glyphs.intersects(glyphs)) flush();
        current.text += QStringView(blockText).sliced(at, width);
        current.glyphs.unite(glyphs);
        current.rightToLeft = current.rightToLeft || rightToLeft;
        at += width;
    }
    flush();
}

QByteArray PdfTextMapping::apply(const QByteArray& pdf) const {
    const QString text = QString::fromLatin1(pdf);
    static const QRegularExpression type0(QStringLiteral(
        "/Subtype /Type0\\s*/BaseFont /([^\\s/\\[<>()]+)(?:(?!endobj)[\\s\\S])*?/ToUnicode ([0-9]+) 0 R"));
    std::vector<Edit> edits;
    for (auto font = type0.globalMatch(text); font.hasNext();) {
        const QRegularExpressionMatch found = font.next();
        const auto glyphs = fonts_.constFind(found.captured(1));
        if (glyphs == fonts_.constEnd()) continue;
        const QRegularExpression object(QStringLiteral("\\n%1 0 obj\\s*<<\\s*/Length ([0-9]+)\\s*>>\\s*stream\\r?\\n")
                                            .arg(found.captured(2)));
        const QRegularExpressionMatch stream = object.match(text);
        if (!stream.hasMatch()) continue;
        const qsizetype start = stream.capturedEnd();
        const qsizetype length = stream.captured(1).toLongLong();
        if (start + length > text.size() ||
            !QStringView(text).sliced(start + length).trimmed().startsWith(QLatin1String("endstream")))
            continue;
        const QString body = text.sliced(start, length);
        QMap<uint, QString> entries = cmapEntries(body);
        bool changed = false;
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry.value().isEmpty()) continue;
            const quint32 glyph = mappedGlyph(glyphs->font, entry.value());
            const QString meant = glyph == 0 ? QString() : glyphs->text.value(glyph);
            if (meant.isEmpty() || meant == entry.value()) continue;
            entry.value() = meant;
            changed = true;
        }
        if (!changed) continue;
        const QString rewritten = rewrittenCmap(body, entries);
        if (rewritten.isEmpty()) continue;
        const QByteArray bytes = rewritten.toLatin1();
        edits.push_back({stream.capturedStart(1), stream.capturedEnd(1), QByteArray::number(bytes.size())});
        edits.push_back({start, start + length, bytes});
    }
    if (edits.empty()) return pdf;
    return withEdits(pdf, std::move(edits));
}
