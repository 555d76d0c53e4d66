#pragma once
// Regular expressions with the semantics the patterns of this code base are written for.
//
// - \s, \b and \w are Unicode-aware (QRegularExpression::UseUnicodePropertiesOption), as in ICU;
// - a whole-string check is anchored with \A...\z: "$" would also accept a trailing line feed;
// - a replacement text is inserted literally. QString::replace(QRegularExpression, ...) would expand
//   "\1" in it, and replacement texts here come from interface catalogues.
#include <QRegularExpression>
#include <QString>
#include <QStringView>

// Compiles `pattern` Unicode-aware and eagerly, so that the result can be shared read-only between
// threads. An invalid pattern gives an invalid expression (isValid() false); callers skip those.
QRegularExpression unicodePattern(const QString& pattern);

// The same, anchored to match only the whole text.
QRegularExpression wholeTextPattern(const QString& pattern);

// True when `expression` (made by wholeTextPattern) matches `text` as a whole.
bool matchesWholeText(const QRegularExpression& expression, QStringView text);

// Every non-overlapping match of `expression` in `text` replaced by `replacement`, taken literally.
// An invalid expression leaves the text unchanged.
QString replaceAllLiterally(const QString& text, const QRegularExpression& expression,
                            QStringView replacement);
