#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LocalizedError.h"
#include "ZuvuruvUdar/RegexText.h"
#include "ZuvuruvUdar/UnicodeText.h"

#include <utility>
#include <vector>

const QString ModelDisplayPrivacy::localPathPlaceholder = QStringLiteral("[本机路径]");
const QString ModelDisplayPrivacy::serviceAddressPlaceholder = QStringLiteral("[服务地址]");
const QString ModelDisplayPrivacy::componentFilePlaceholder = QStringLiteral("[组件文件]");
const QString ModelDisplayPrivacy::credentialPlaceholder = QStringLiteral("[凭证已隐藏]");
const QString ModelDisplayPrivacy::privateContentPlaceholder = QStringLiteral("[私有诊断内容已隐藏]");

namespace {

const QString neutralModelLabelKey = QStringLiteral("ui.4c824136643fb137");
const QString nothingLeftKey = QStringLiteral("ui.fcb511db37fbf39b");
constexpr qsizetype diagnosticCharacterLimit = 2000;

struct Pass {
    QRegularExpression expression;
    QString replacement;
};

// URLs go before paths so that the path of a URL never becomes a second placeholder. Any scheme is an
// address (the engines speak ws://), not only http. An unquoted path needs a path-like start: it begins
// the text or follows white space, an opening bracket, "=", a quote or the end of a markup tag (a slash
// after a letter, digit, colon or "<" is a ratio like 3/4, a relative path like a/b or a closing tag
// like </b>), and a name follows its slashes.
const std::vector<Pass>& pathPasses() {
    static const std::vector<Pass> passes = {
        {unicodePattern(QStringLiteral(R"re((?i)file://[^\s<>"']+)re")),
         ModelDisplayPrivacy::localPathPlaceholder},
        {unicodePattern(QStringLiteral(R"re((?i)(?<![A-Za-z0-9+.-])[a-z][a-z0-9+.-]*://[^\s<>"']+)re")),
         ModelDisplayPrivacy::serviceAddressPlaceholder},
        {unicodePattern(QStringLiteral(R"re((?<=["'])(?:file://)?/[^"'\r\n]+(?=["']))re")),
         ModelDisplayPrivacy::localPathPlaceholder},
        {unicodePattern(QStringLiteral(
             R"re((?<![^\s(\[{>="'（【「『“‘])(?:~|\.{1,2})?/+[\w.~-][^\s"'<>]*)re")),
         ModelDisplayPrivacy::localPathPlaceholder},
        {unicodePattern(QStringLiteral(R"re([A-Za-z]:\\[^\s"'<>]+)re")),
         ModelDisplayPrivacy::localPathPlaceholder},
        {unicodePattern(QStringLiteral(
             R"re((?i)\b[A-Za-z0-9_.+-]+\.(?:gguf|safetensors|litertlm|onnx|pth|tflite|bin)\b)re")),
         ModelDisplayPrivacy::componentFilePlaceholder},
    };
    return passes;
}

// The value of a credential assignment: a quoted text or everything up to a separator.
QString assignedValue() {
    return QStringLiteral(R"re((?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;}]+))re");
}

// The credential shapes of diagnostics: any authorization scheme value, any key/value separator.
const std::vector<QRegularExpression>& diagnosticCredentials() {
    static const std::vector<QRegularExpression> patterns = {
        unicodePattern(QStringLiteral(R"re((?i)\b(?:Bearer|Basic)\s+[^\s,;]+)re")),
        unicodePattern(QStringLiteral(
            R"re((?i)(?:access[_-]?token|refresh[_-]?token|loginToken|appSecret|password|secret|authorization|api[_-]?key|signature)["']?\s*[:=]\s*(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;}]+))re")),
        unicodePattern(QStringLiteral(R"re(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\b)re")),
        // Names the HTTP trace's own scrubber treats as secret and the passes above miss: a bare token
        // (not "X-Token", whose value the scheme pass already took), session ids, mailed codes and
        // cookies, whose values run to the line end.
        unicodePattern(QStringLiteral(R"re((?i)(?<![A-Za-z0-9_-])token["']?\s*[:=]\s*)re") + assignedValue()),
        unicodePattern(QStringLiteral(R"re((?i)(?<![A-Za-z0-9_-])session[_-]?id["']?\s*[:=]\s*)re") + assignedValue()),
        unicodePattern(QStringLiteral(R"re((?i)(?<![A-Za-z0-9_-])(?:verify|verification)[_-]?code["']?\s*[:=]\s*)re") +
                       assignedValue()),
        unicodePattern(QStringLiteral(R"re((?i)(?<![A-Za-z0-9_-])(?:Set-)?Cookie["']?\s*:[^\r\n]*)re")),
    };
    return patterns;
}

// The credential shapes removed from messages the user reads. Narrower than the diagnostic ones, so that
// ordinary words survive: the scheme word is case-sensitive and needs a token of at least 16 characters
// ("basic plan" stays), and an assignment needs "=" or a quoted key ("password: please retry" stays).
const std::vector<QRegularExpression>& userFacingCredentials() {
    static const QString keys = QStringLiteral(
        "(?:access[_-]?token|refresh[_-]?token|loginToken|appSecret|password|secret|authorization|api[_-]?"
        "key|"
        "signature)");
    static const QString value = QStringLiteral(R"re((?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;}]+))re");
    static const std::vector<QRegularExpression> patterns = {
        unicodePattern(QStringLiteral(R"re(\b(?:Bearer|Basic)\s+[A-Za-z0-9\-._~+/]{16,}=*)re")),
        unicodePattern(QStringLiteral("(?i)") + keys + QStringLiteral(R"re(\s*=\s*)re") + value),
        unicodePattern(QStringLiteral("(?i)([\"'])") + keys + QStringLiteral(R"re(\1\s*[:=]\s*)re") + value),
        unicodePattern(
            QStringLiteral(R"re((?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)re")),
    };
    return patterns;
}

const QRegularExpression& placeholderPattern() {
    static const QRegularExpression pattern = unicodePattern(
        QStringLiteral(R"re(\[(?:本机路径|服务地址|组件文件|凭证已隐藏|私有诊断内容已隐藏)\])re"));
    return pattern;
}

const QRegularExpression& emptyBracketsPattern() {
    static const QRegularExpression pattern =
        unicodePattern(QStringLiteral(R"re([（(\[【]\s*[）)\]】]|["']\s*["'])re"));
    return pattern;
}

const QRegularExpression& spaceRunPattern() {
    static const QRegularExpression pattern = unicodePattern(QStringLiteral(R"re([ \t]{2,})re"));
    return pattern;
}

const QRegularExpression& privateContentKeyPattern() {
    static const QRegularExpression pattern = unicodePattern(QStringLiteral(
        R"re((?i)\b(?:text|sourceText|recognizedText|content|messages|transcript|translation|prompt|audioData|wav|signedManifest)\b["']?\s*[:=])re"));
    return pattern;
}

QString replacingAll(QString text, const std::vector<QRegularExpression>& patterns,
                     const QString& replacement) {
    for (const QRegularExpression& pattern : patterns) text = replaceAllLiterally(text, pattern, replacement);
    return text;
}

bool isTrimmedAtEdge(char32_t c) {
    switch (c) {
        case U':':
        case U'：':
        case U',':
        case U'，':
        case U';':
        case U'；':
            return true;
        default:
            return isWhiteSpace(c);
    }
}

QString trimmedForDisplay(const QString& text) {
    // All trimmed characters lie in the Basic Multilingual Plane, so UTF-16 units can be tested one by one.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedAtEdge(text[start].unicode())) ++start;
    while (end > start && isTrimmedAtEdge(text[end - 1].unicode())) --end;
    return text.sliced(start, end - start);
}

}  // namespace

const QList<QRegularExpression>& ModelDisplayPrivacy::identifiers() {
    static const QList<QRegularExpression> list = [] {
        const QString patterns[] = {
            QStringLiteral(
                R"re((?i)(?<![A-Za-z0-9])(?:gemma|qwen|nemotron|hy[-_]?mt[0-9]*|korvel|whisper|litert(?:[-_]?lm)?|mlx)[A-Za-z0-9._+-]*)re"),
            QStringLiteral(R"re((?i)\bm_[A-Za-z0-9_-]{6,128}\b)re"),
            QStringLiteral(R"re((?i)\blocal-[0-9]{8}[-_][A-Za-z0-9_-]+\b)re"),
        };
        QList<QRegularExpression> compiled;
        for (const QString& pattern : patterns) {
            QRegularExpression expression = unicodePattern(pattern);
            if (expression.isValid()) compiled.append(std::move(expression));
        }
        return compiled;
    }();
    return list;
}

QString ModelDisplayPrivacy::metadata(const QString& text) {
    QString result = text;
    for (const Pass& pass : pathPasses())
        result = replaceAllLiterally(result, pass.expression, pass.replacement);
    const QString label = L10n::t(neutralModelLabelKey);
    for (const QRegularExpression& identifier : identifiers())
        result = replaceAllLiterally(result, identifier, label);
    return result;
}

QString ModelDisplayPrivacy::userFacing(const QString& text) {
    if (text.isEmpty()) return {};
    // Credentials go first, on the raw text: the path and model-name passes could otherwise cut a token
    // into pieces that no longer look like one. Their placeholder is removed with the others below.
    QString result = replacingAll(text, userFacingCredentials(), credentialPlaceholder);
    result = metadata(result);
    result = replaceAllLiterally(result, placeholderPattern(), QString());
    result = replaceAllLiterally(result, emptyBracketsPattern(), QString());
    result = replaceAllLiterally(result, spaceRunPattern(), QStringLiteral(" "));
    result = trimmedForDisplay(result);
    if (result.isEmpty()) return L10n::t(nothingLeftKey);
    return result;
}

QString ModelDisplayPrivacy::error(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        return userFacing(localized->errorDescription());
    }
    return userFacing(QString::fromUtf8(error.what()));
}

QString ModelDisplayPrivacy::error(const std::exception_ptr& failure) {
    if (!failure) return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return error(caught);
    } catch (...) {
        return QString();
    }
}

QString ModelDisplayPrivacy::diagnostic(const QString& text) {
    if (privateContentKeyPattern().match(text).hasMatch()) return privateContentPlaceholder;
    const QString result = replacingAll(text, diagnosticCredentials(), credentialPlaceholder);
    if (result.contains(QStringLiteral("-----BEGIN ")) || result.contains(QChar(u'\0'))) {
        return privateContentPlaceholder;
    }
    return graphemePrefix(metadata(result), diagnosticCharacterLimit);
}

bool ModelDisplayPrivacy::containsModelIdentifier(const QString& text) {
    for (const QRegularExpression& identifier : identifiers()) {
        if (identifier.match(text).hasMatch()) return true;
    }
    return false;
}
