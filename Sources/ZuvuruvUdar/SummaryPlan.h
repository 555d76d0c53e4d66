#pragma once
// The limits of one summary request and the pure text functions built on them: the token estimate, the
// fit test, the splitting of a long transcript into chunks that each fit, and the text of a lecture that
// is summarised. Deterministic and free of side effects.
#include <QString>
#include <QStringList>

struct Lecture;

class SummaryPlan {
  public:
    SummaryPlan() = delete;

    static constexpr qsizetype maximumCharacters = 10000;  // Unicode scalar values per request
    static constexpr qsizetype tokenBudget = 2000;         // estimated tokens per request
    static constexpr double digestTimeout = 600;           // seconds, one chunk digest request
    static constexpr double finalTimeout = 900;            // seconds, the final summary request

    // Sum of the scalar weights in fourteenths of a token, divided by 14 and rounded up: 4 for ASCII,
    // otherwise 7 per UTF-8 byte (14 for Cyrillic, 21 for CJK, 28 for emoji).
    static qsizetype estimatedTokens(const QString& text);
    // At most maximumCharacters scalars and at most tokenBudget estimated tokens.
    static bool fits(const QString& text);
    // Consecutive pieces of `text`, each of at most `characterLimit` scalars and `tokens` estimated
    // tokens, cut preferably after white space or a sentence end; joined they give back the text.
    // Throws std::invalid_argument when a limit is below 1.
    static QStringList split(const QString& text, qsizetype characterLimit, qsizetype tokens);
    // The completed records as "[mm:ss]\nsource\ntranslation" blocks joined by blank lines.
    static QString transcript(const Lecture& lecture);
};
