#include "ZuvuruvUdar/SummaryPlan.h"

#include "ZuvuruvUdar/Lecture.h"
#include "ZuvuruvUdar/Transcript.h"
#include "ZuvuruvUdar/UnicodeText.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::int64_t fourteenthsPerToken = 14;

struct Scalar {
    char32_t value;
    qsizetype width;  // UTF-16 units
};

Scalar scalarAt(const QString& text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    }
    // A lone surrogate is weighed as the replacement character it would be encoded as.
    if (c.isSurrogate()) return {U'\uFFFD', 1};
    return {c.unicode(), 1};
}

std::int64_t weightOf(char32_t scalar) {
    if (scalar < 0x80) return 4;
    if (scalar < 0x800) return 14;
    if (scalar < 0x10000) return 21;
    return 28;
}

bool isPreferredCut(char32_t scalar) {
    switch (scalar) {
        case U'.':
        case U'!':
        case U'?':
        case U'。':
        case U'！':
        case U'？':
        case U'；':
        case U';':
            return true;
        default:
            return isWhiteSpace(scalar);
    }
}

}  // namespace

qsizetype SummaryPlan::estimatedTokens(const QString& text) {
    std::int64_t weight = 0;
    for (qsizetype i = 0; i < text.size();) {
        const Scalar scalar = scalarAt(text, i);
        weight += weightOf(scalar.value);
        i += scalar.width;
    }
    return static_cast<qsizetype>((weight + fourteenthsPerToken - 1) / fourteenthsPerToken);
}

bool SummaryPlan::fits(const QString& text) {
    qsizetype scalars = 0;
    for (qsizetype i = 0; i < text.size(); i += scalarAt(text, i).width) ++scalars;
    return scalars <= maximumCharacters && estimatedTokens(text) <= tokenBudget;
}

QStringList SummaryPlan::split(const QString& text, qsizetype characterLimit, qsizetype tokens) {
    if (characterLimit < 1 || tokens < 1) {
        throw std::invalid_argument(
            "SummaryPlan.split: the character limit and the token budget must be at least 1");
    }
    const std::int64_t budget = tokens > std::numeric_limits<std::int64_t>::max() / fourteenthsPerToken
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(tokens) * fourteenthsPerToken;

    // One pass over the scalars. When a piece ends at its remembered cut point, the scalars after that
    // point become the start of the next piece with their counts carried over (no cut point lies among
    // them: the remembered one was the last seen), so nothing is scanned twice.
    QStringList pieces;
    qsizetype start = 0;
    qsizetype count = 0;
    std::int64_t weight = 0;
    qsizetype cut = 0;
    qsizetype countAtCut = 0;
    std::int64_t weightAtCut = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const Scalar scalar = scalarAt(text, i);
        const std::int64_t w = weightOf(scalar.value);
        if (count < characterLimit && weight + w <= budget) {
            ++count;
            weight += w;
            i += scalar.width;
            if (isPreferredCut(scalar.value)) {
                cut = i;
                countAtCut = count;
                weightAtCut = weight;
            }
            continue;
        }
        if (count == 0) {
            // A single scalar over the budget (only with a tiny budget) still makes a piece of its own.
            i += scalar.width;
            pieces.append(text.sliced(start, i - start));
            start = cut = i;
            continue;
        }
        if (cut > start && countAtCut >= count / 2) {
            pieces.append(text.sliced(start, cut - start));
            start = cut;
            count -= countAtCut;
            weight -= weightAtCut;
        } else {
            pieces.append(text.sliced(start, i - start));
            start = cut = i;
            count = 0;
            weight = 0;
        }
        cut = start;
        countAtCut = 0;
        weightAtCut = 0;
    }
    if (start < text.size()) pieces.append(text.sliced(start));
    return pieces;
}

namespace {

// "[mm:ss]" below an hour, "[hh:mm:ss]" from an hour on, from whole seconds truncated toward zero.
// Negative and NaN offsets read as 0, and offsets beyond the 64-bit range (only a hand-edited library
// file holds one) as the largest representable second, so no conversion is ever undefined.
QString timeStamp(double offset) {
    std::int64_t seconds = 0;
    if (offset >= 9223372036854775808.0) {
        seconds = std::numeric_limits<std::int64_t>::max();
    } else if (offset > 0) {
        seconds = static_cast<std::int64_t>(offset);
    }
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t rest = seconds % 60;
    auto padded = [](std::int64_t value) { return QString::number(value).rightJustified(2, u'0'); };
    if (hours == 0) return u'[' + padded(minutes) + u':' + padded(rest) + u']';
    return u'[' + padded(hours) + u':' + padded(minutes) + u':' + padded(rest) + u']';
}

}  // namespace

QString SummaryPlan::transcript(const Lecture& lecture) {
    QStringList blocks;
    for (const Transcript& record : lecture.completed()) {
        blocks.append(timeStamp(record.offset) + u'\n' + record.source + u'\n' + record.translation);
    }
    return blocks.join(QStringLiteral("\n\n"));
}
