// The lookup of interface texts with their fallbacks and numbered placeholders.
#include <cmath>
#include <optional>

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

// Decimal digits with an optional leading sign and nothing else; nullopt on any other form or overflow.
std::optional<qint64> parseDecimal(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value > (INT64_MAX - (c - u'0')) / 10) return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

QString substitute(const QString& text, const QStringList& arguments) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'{') {
            result.append(text[i]);
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        if (close >= 0 && close > i + 1) {
            const auto index = parseDecimal(QStringView(text).sliced(i + 1, close - i - 1));
            if (index && *index >= 0 && *index < arguments.size()) {
                result.append(arguments[static_cast<qsizetype>(*index)]);
                i = close + 1;
                continue;
            }
        }
        result.append(u'{');
        ++i;
    }
    return result;
}

}  // namespace

QString l10nArgumentText(const QString& value) {
    return value;
}
QString l10nArgumentText(QStringView value) {
    return value.toString();
}
QString l10nArgumentText(const char* value) {
    return QString::fromUtf8(value);
}
QString l10nArgumentText(const std::string& value) {
    return QString::fromStdString(value);
}
QString l10nArgumentText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
QString l10nArgumentText(const QUuid& value) {
    return canonicalUuidText(value);
}
QString l10nArgumentText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const bool integral = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E');
    if (integral) text += QStringLiteral(".0");
    return text;
}

InterfaceLanguage L10n::language() {
    return InterfaceLocalization::shared().language();
}

QLocale L10n::locale() {
    return QLocale(interfaceLanguageCode(language()));
}

QString L10n::serviceLanguage() {
    return interfaceLanguageServiceCode(language());
}

QString L10n::render(const QString& key, const QStringList& arguments, InterfaceLanguage language) {
    const Catalog& own = catalogOf(language);
    auto found = own.constFind(key);
    QString text;
    if (found != own.constEnd()) {
        text = *found;
    } else {
        const Catalog& english = catalogOf(InterfaceLanguage::english);
        found = english.constFind(key);
        text = found != english.constEnd() ? *found : key;
    }
    if (arguments.isEmpty()) return text;
    return substitute(text, arguments);
}

QString L10n::tWith(const QString& key, const QStringList& arguments) {
    const InterfaceLanguage current = language();
    if (current != InterfaceLanguage::arabic || arguments.isEmpty()) return render(key, arguments, current);
    QStringList isolated;
    isolated.reserve(arguments.size());
    for (const QString& argument : arguments) {
        isolated.append(QChar(firstStrongIsolate) + argument + QChar(popDirectionalIsolate));
    }
    return render(key, isolated, current);
}
