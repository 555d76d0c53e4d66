#include "ZuvuruvUdar/AppVersion.h"

#include "ZuvuruvUdar/RegexText.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr qsizetype maximumUtf8Bytes = 100;

const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral(
        "v?([0-9]+(?:\\.[0-9]+){0,3})(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?"
        "(?:\\+[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?"));
    return pattern;
}

QString normalisedComponent(const QString& digits) {
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    return first == digits.size() ? QStringLiteral("0") : digits.mid(first);
}

// Two digit texts by value: the shorter normalised text is the smaller.
int compareDigits(const QString& a, const QString& b) {
    const QString left = normalisedComponent(a);
    const QString right = normalisedComponent(b);
    if (left == right)
        return 0;
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left < right ? -1 : 1;
}

bool isNumeric(const QString& identifier) {
    if (identifier.isEmpty())
        return false;
    for (QChar character : identifier) {
        if (character < u'0' || character > u'9')
            return false;
    }
    return true;
}

// Zero when the identifiers have equal precedence.
int compareIdentifiers(const QString& a, const QString& b) {
    if (a == b)
        return 0;
    const bool numericA = isNumeric(a);
    const bool numericB = isNumeric(b);
    if (numericA && numericB)
        return compareDigits(a, b);
    if (numericA != numericB)
        return numericA ? -1 : 1;
    // Character-code order: the identifiers are ASCII, so UTF-16 order is code order.
    return a < b ? -1 : 1;
}

}  // namespace

std::optional<AppVersion> AppVersion::parse(const QString& text) {
    if (text.toUtf8().size() > maximumUtf8Bytes)
        return std::nullopt;
    const QRegularExpressionMatch match = versionPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList numbers;
    for (const QString& piece : match.captured(1).split(u'.'))
        numbers.append(normalisedComponent(piece));
    QStringList prerelease;
    if (match.hasCaptured(2))
        prerelease = match.captured(2).split(u'.');
    return AppVersion(std::move(numbers), std::move(prerelease));
}

int AppVersion::compare(const AppVersion& a, const AppVersion& b) {
    const qsizetype positions = std::max(a.numbers_.size(), b.numbers_.size());
    for (qsizetype index = 0; index < positions; ++index) {
        const QString left = index < a.numbers_.size() ? a.numbers_[index] : QStringLiteral("0");
        const QString right = index < b.numbers_.size() ? b.numbers_[index] : QStringLiteral("0");
        if (const int order = compareDigits(left, right); order != 0)
            return order;
    }
    if (a.prerelease_.isEmpty() || b.prerelease_.isEmpty()) {
        if (a.prerelease_.isEmpty() && b.prerelease_.isEmpty())
            return 0;
        return a.prerelease_.isEmpty() ? 1 : -1;
    }
    const qsizetype shared = std::min(a.prerelease_.size(), b.prerelease_.size());
    for (qsizetype index = 0; index < shared; ++index) {
        if (const int order = compareIdentifiers(a.prerelease_[index], b.prerelease_[index]); order != 0)
            return order;
    }
    if (a.prerelease_.size() != b.prerelease_.size())
        return a.prerelease_.size() < b.prerelease_.size() ? -1 : 1;
    return 0;
}
