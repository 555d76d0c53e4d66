#pragma once
// Unicode text rules the stored data and the interface rely on:
// - "characters" are extended grapheme clusters (what a reader sees as one character), counted with
//   QTextBoundaryFinder, not UTF-16 code units;
// - two texts are equal when they are canonically equivalent (compared in NFC);
// - white space is the Unicode White_Space set of separators and line breaks;
// - bytes are UTF-8 only when they are valid UTF-8 throughout (no replacement characters).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Number of extended grapheme clusters.
qsizetype graphemeCount(QStringView text);
// The grapheme clusters in order.
QStringList graphemeClusters(QStringView text);
// The first `count` grapheme clusters (all of them when there are fewer); count <= 0 gives "".
QString graphemePrefix(QStringView text, qsizetype count);

// Canonical equivalence: "é" precomposed equals "e" + U+0301.
bool canonicallyEqual(QStringView a, QStringView b);
// Element-wise canonical equivalence of lists and of optional texts (both absent, or both equal).
bool canonicallyEqualLists(const QStringList& a, const QStringList& b);
bool canonicallyEqualOptionals(const std::optional<QString>& a, const std::optional<QString>& b);
// The NFC form, for use as a key where canonically equivalent texts must meet.
QString canonicalForm(const QString& text);
// The search rule: letter case ignored, accents and character width significant, and canonically
// equivalent spellings found either way; a hit must end where a character (grapheme cluster) ends, so
// "q" does not find the "q" of "q" + U+0307. `canonicalQuery` must already be in canonicalForm.
bool containsCanonicallyIgnoringCase(const QString& text, const QString& canonicalQuery);

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000. (U+200B ZERO WIDTH SPACE and U+FEFF are not white space.)
bool isWhiteSpace(char32_t codePoint);
// Removes white space at both ends.
QString trimmedWhiteSpace(QStringView text);
// True when the text is empty or only white space.
bool isBlank(QStringView text);

// Decodes bytes that must be valid UTF-8 throughout: any malformed sequence, overlong form, encoded
// surrogate or code point above U+10FFFF gives nullopt. A leading byte-order mark is kept as U+FEFF.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);
