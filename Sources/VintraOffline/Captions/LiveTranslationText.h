#pragma once

#include <QString>
#include <QStringView>

// The text rules of live translation. Lengths count characters as a reader sees them (grapheme
// clusters).
namespace LiveTranslationText {

constexpr qsizetype maxCharacters = 8000;

// The text as it is queued: white space trimmed at both ends, then at most the first 8000 characters.
QString prepared(QStringView text);

// Whether a text is worth sending before its utterance has ended: more than two words, six Han,
// Hiragana or Katakana characters in a row, more than 11 characters, or a sentence-ending mark last.
// Short fragments are held back because their translation would mostly be noise.
bool worthSendingOpen(const QString& text);

}  // namespace LiveTranslationText
