#include "ZuvuruvUdar/UnicodeText.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {

template <typename Visit>
void forEachGrapheme(QStringView text, Visit visit) {
    if (text.isEmpty()) return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end <= start) continue;
        if (!visit(start, end)) return;
        start = end;
    }
}

char32_t codePointAt(QStringView text, qsizetype i, qsizetype* width) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *width = 1;
    return c.unicode();
}

}  // namespace

qsizetype graphemeCount(QStringView text) {
    qsizetype count = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QStringList graphemeClusters(QStringView text) {
    QStringList clusters;
    forEachGrapheme(text, [&](qsizetype start, qsizetype end) {
        clusters.append(text.sliced(start, end - start).toString());
        return true;
    });
    return clusters;
}

QString graphemePrefix(QStringView text, qsizetype count) {
    if (count <= 0) return {};
    qsizetype taken = 0;
    qsizetype cut = text.size();
    forEachGrapheme(text, [&](qsizetype, qsizetype end) {
        if (++taken == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.first(cut).toString();
}

bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b) return true;
    return a.toString().normalized(QString::NormalizationForm_C) ==
           b.toString().normalized(QString::NormalizationForm_C);
}

bool canonicallyEqualLists(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!canonicallyEqual(a[i], b[i])) return false;
    }
    return true;
}

bool canonicallyEqualOptionals(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

QString canonicalForm(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

bool containsCanonicallyIgnoringCase(const QString& text, const QString& canonicalQuery) {
    // Only the NFC text is searched: the raw text would let "e" match the "e" of "e" + U+0301.
    const QString canonical = canonicalForm(text);
    std::optional<QTextBoundaryFinder> graphemes;
    for (qsizetype at = canonical.indexOf(canonicalQuery, 0, Qt::CaseInsensitive); at >= 0;
         at = canonical.indexOf(canonicalQuery, at + 1, Qt::CaseInsensitive)) {
        // Simple case folding keeps lengths, so the hit ends where the query's length says. A hit that
        // ends inside a character (a base letter without the marks that NFC could not compose onto it)
        // is no hit.
        if (!graphemes) graphemes.emplace(QTextBoundaryFinder::Grapheme, canonical);
        graphemes->setPosition(at + canonicalQuery.size());
        if (graphemes->isAtBoundary()) return true;
    }
    return false;
}

bool isWhiteSpace(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimmedWhiteSpace(QStringView text) {
    qsizetype begin = 0;
    while (begin < text.size()) {
        qsizetype width = 1;
        if (!isWhiteSpace(codePointAt(text, begin, &width))) break;
        begin += width;
    }
    qsizetype end = text.size();
    // Every white-space code point lies in the BMP, so stepping back one unit at a time is exact.
    while (end > begin && isWhiteSpace(text[end - 1].unicode()) && !text[end - 1].isSurrogate()) --end;
    return text.sliced(begin, end - begin).toString();
}

bool isBlank(QStringView text) {
    return trimmedWhiteSpace(text).isEmpty();
}

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
