#include "Captions/LiveTranslationText.h"

#include <QRegularExpression>

#include "ZuvuruvUdar/UnicodeText.h"

namespace LiveTranslationText {

namespace {

int wordCount(const QString& text) {
    int words = 0;
    bool inWord = false;
    for (char32_t codePoint : text.toUcs4()) {
        const bool space = isWhiteSpace(codePoint);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

bool hasKanaOrHanRun(const QString& text) {
    static const QRegularExpression run(QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]{6}"));
    return run.match(text).hasMatch();
}

bool endsWithSentenceMark(const QString& text) {
    const QStringList clusters = graphemeClusters(text);
    if (clusters.isEmpty()) return false;
    static const QString marks = QStringLiteral(".!?\u3002\uFF01\uFF1F");
    const QString& last = clusters.last();
    return last.size() == 1 && marks.contains(last.front());
}

}  // namespace

QString prepared(QStringView text) {
    return graphemePrefix(trimmedWhiteSpace(text), maxCharacters);
}

bool worthSendingOpen(const QString& text) {
    return wordCount(text) > 2 || hasKanaOrHanRun(text) || graphemeCount(text) > 11 ||
           endsWithSentenceMark(text);
}

}  // namespace LiveTranslationText
