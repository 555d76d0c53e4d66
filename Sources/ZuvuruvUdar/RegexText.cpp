#include "ZuvuruvUdar/RegexText.h"

QRegularExpression unicodePattern(const QString& pattern) {
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    // Compiling now means no later match has to compile lazily on a shared object.
    expression.optimize();
    return expression;
}

QRegularExpression wholeTextPattern(const QString& pattern) {
    return unicodePattern(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"));
}

bool matchesWholeText(const QRegularExpression& expression, QStringView text) {
    return expression.isValid() && expression.match(text).hasMatch();
}

QString replaceAllLiterally(const QString& text, const QRegularExpression& expression,
                            QStringView replacement) {
    if (!expression.isValid() || text.isEmpty()) return text;
    QString result;
    qsizetype copied = 0;
    bool replaced = false;
    auto matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.append(QStringView(text).sliced(copied, match.capturedStart() - copied));
        result.append(replacement);
        copied = match.capturedEnd();
        replaced = true;
    }
    if (!replaced) return text;
    result.append(QStringView(text).sliced(copied));
    return result;
}
