// Re-rendering stored, already localised texts in the current interface language.
//
// A reverse index over all twelve catalogues maps a whole catalogue text back to its key, and a text
// with placeholders to a pattern that recognises it filled in. The index is built once and is the same
// for every language; only the final rendering depends on the current one.
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

struct Pattern {
    QString key;
    QRegularExpression expression;
    QList<qsizetype> indices;  // argument index of capturing group 1, 2, ...
    // The literal text before the first and after the last placeholder: a cheap test that spares most
    // texts the regular expression.
    QString prefix;
    QString suffix;
};

struct ReverseIndex {
    QHash<QString, QString> exact;  // canonical form of a catalogue text -> key
    std::vector<Pattern> patterns;
};

constexpr qlonglong maximumPlaceholderIndex = 1000;

std::optional<Pattern> patternFor(const QString& key, const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([0-9]+)\\}"));
    QString source = QStringLiteral("\\A");
    QList<qsizetype> indices;
    qsizetype cursor = 0;
    qsizetype firstStart = -1;
    qsizetype found = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        ++found;
        bool fits = false;
        const qlonglong index = match.captured(1).toLongLong(&fits);
        // Not a placeholder (it stays part of the literal text that follows) when it does not fit, or names
        // an argument so far out that the argument list would be absurd.
        if (!fits || index > maximumPlaceholderIndex) continue;
        if (firstStart < 0) firstStart = match.capturedStart();
        source +=
            QRegularExpression::escape(QStringView(text).sliced(cursor, match.capturedStart() - cursor));
        source += QStringLiteral("([\\s\\S]*?)");
        indices.append(static_cast<qsizetype>(index));
        cursor = match.capturedEnd();
    }
    if (found == 0) return std::nullopt;
    source += QRegularExpression::escape(QStringView(text).sliced(cursor));
    // \z, not $: "$" would also match before a final line feed.
    source += QStringLiteral("\\z");
    // A text of little more than its placeholders would match almost anything.
    if (3 * found + 3 >= graphemeCount(text)) return std::nullopt;
    QRegularExpression expression(source);
    if (!expression.isValid()) return std::nullopt;
    expression.optimize();
    const QString prefix = firstStart < 0 ? text : text.first(firstStart);
    const QString suffix = firstStart < 0 ? QString() : text.sliced(cursor);
    return Pattern{key, std::move(expression), std::move(indices), prefix, suffix};
}

ReverseIndex buildIndex() {
    ReverseIndex index;
    for (InterfaceLanguage language : L10n::supportedLanguages()) {
        const L10n::Catalog catalog = L10n::catalogs().value(interfaceLanguageCode(language));
        QStringList keys = catalog.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            const QString& text = catalog[key];
            index.exact.insert(canonicalForm(text), key);  // the key met last wins
            if (auto pattern = patternFor(key, text)) index.patterns.push_back(std::move(*pattern));
        }
    }
    return index;
}

// An argument as the lookup was given it: a text rendered under Arabic holds each argument in the isolate
// the lookup put around it. Only one isolate that spans the whole argument is taken off.
QString withoutOwnIsolate(const QString& argument) {
    constexpr char16_t firstStrongIsolate = 0x2068;
    constexpr char16_t popDirectionalIsolate = 0x2069;
    if (argument.size() < 2 || argument.front() != QChar(firstStrongIsolate) ||
        argument.back() != QChar(popDirectionalIsolate))
        return argument;
    qsizetype depth = 0;
    for (qsizetype i = 0; i + 1 < argument.size(); ++i) {
        const char16_t c = argument[i].unicode();
        if (c >= 0x2066 && c <= 0x2068) ++depth;
        if (c == popDirectionalIsolate && --depth == 0) return argument;  // the first isolate ends early
    }
    return argument.sliced(1, argument.size() - 2);
}

const ReverseIndex& reverseIndex() {
    static const ReverseIndex index = buildIndex();
    return index;
}

}  // namespace

QString L10n::display(const QString& text) {
    return redisplay(text, false);
}

QString L10n::displayIsolated(const QString& text) {
    return redisplay(text, true);
}

QString L10n::redisplay(const QString& text, bool isolated) {
    const InterfaceLanguage current = language();
    const ReverseIndex& index = reverseIndex();
    const auto exact = index.exact.constFind(canonicalForm(text));
    if (exact != index.exact.constEnd()) return render(*exact, {}, current);

    for (const Pattern& pattern : index.patterns) {
        if (!text.startsWith(pattern.prefix) || !text.endsWith(pattern.suffix)) continue;
        const QRegularExpressionMatch match = pattern.expression.match(text);
        if (!match.hasMatch()) continue;
        qsizetype count = 0;
        for (qsizetype i : pattern.indices) count = std::max(count, i + 1);
        QStringList arguments(count);
        for (qsizetype group = 1; group <= pattern.indices.size(); ++group) {
            if (match.capturedStart(static_cast<int>(group)) < 0) continue;
            QString captured = match.captured(static_cast<int>(group));
            if (isolated) captured = withoutOwnIsolate(captured);
            const auto word = index.exact.constFind(canonicalForm(captured));
            if (word != index.exact.constEnd()) captured = render(*word, {}, current);
            arguments[pattern.indices[group - 1]] = captured;
        }
        return isolated ? tWith(pattern.key, arguments) : render(pattern.key, arguments, current);
    }
    return text;
}
