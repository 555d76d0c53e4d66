#include "Services/AccountInput.h"

#include <QRegularExpression>
#include <QStringList>

#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/RegexText.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

CommerceError keyed(const char* key) {
    return CommerceError::message(L10n::t(QString::fromLatin1(key)));
}

bool validAddress(const QString& address) {
    static const QRegularExpression localRule =
        wholeTextPattern(QStringLiteral("[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+"));
    static const QRegularExpression labelRule =
        wholeTextPattern(QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"));
    static const QRegularExpression topRule = wholeTextPattern(QStringLiteral("[A-Za-z]{2,63}"));
    const QStringList parts = address.split(u'@');
    if (parts.size() != 2 || address.toUtf8().size() > 254) return false;
    const QString& local = parts[0];
    const qsizetype localBytes = local.toUtf8().size();
    if (localBytes < 1 || localBytes > 64 || !matchesWholeText(localRule, local) || local.startsWith(u'.') ||
        local.endsWith(u'.') || local.contains(QStringLiteral("..")))
        return false;
    const QStringList labels = parts[1].split(u'.');
    if (labels.size() < 2) return false;
    for (const QString& label : labels)
        if (!matchesWholeText(labelRule, label)) return false;
    const QString& top = labels.last();
    return matchesWholeText(topRule, top) || top.toLower().startsWith(QStringLiteral("xn--"));
}

}  // namespace

AccountInput::Identity AccountInput::identity() const {
    const QString address = trimmedWhiteSpace(userName);
    if (address.isEmpty()) throw keyed("auth.emailRequired");
    if (!validAddress(address)) throw keyed("ui.ae5208cbe75dddaa");
    return {address, JSONObject{{QStringLiteral("userName"), address},
                                {QStringLiteral("type"), "Email_V1"},
                                {QStringLiteral("uiLang"), L10n::serviceLanguage()}}};
}

JSONObject AccountInput::passwordFields(const QString& password, bool) const {
    const QString address = identity().name;
    const QString checked = checkedPassword(password, QStringLiteral("auth.passwordRequired"));
    return JSONObject{{QStringLiteral("loginType"), "Email"},
                      {QStringLiteral("userName"), address},
                      {QStringLiteral("password"), CommerceCrypto::passwordDigest(checked)}};
}

JSONObject AccountInput::passwordChangeFields(const QString& oldPassword, const QString& newPassword,
                                              const QString& confirmation) const {
    identity();
    const QString old = checkedPassword(oldPassword, QStringLiteral("auth.oldPasswordRequired"));
    const QString fresh = checkedPassword(newPassword, QStringLiteral("auth.newPasswordRequired"));
    const QString confirmed = checkedPassword(confirmation, QStringLiteral("auth.confirmPasswordRequired"));
    if (fresh != confirmed) throw keyed("ui.a2ba2545a60ea024");
    if (fresh == old) throw keyed("ui.4dc669f415ef02d4");
    return JSONObject{{QStringLiteral("oldPassword"), CommerceCrypto::passwordDigest(old)},
                      {QStringLiteral("newPassword"), CommerceCrypto::passwordDigest(fresh)}};
}

QString AccountInput::normalizedPassword(const QString& password) {
    QString kept;
    for (char32_t scalar : password.toStdU32String()) {
        if (!isWhiteSpace(scalar)) kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept;
}

QString AccountInput::checkedPassword(const QString& password, const QString& requiredKey) {
    const QString normal = normalizedPassword(password);
    if (normal.isEmpty()) throw CommerceError::message(L10n::t(requiredKey));
    const qsizetype length = graphemeCount(normal);
    if (length < 6 || length > 256) throw keyed("ui.7ca4892874cc99f6");
    return normal;
}

QString AccountInput::verificationCode(const QString& code) {
    const QString trimmed = trimmedWhiteSpace(code);
    if (trimmed.isEmpty()) throw keyed("auth.codeRequired");
    const QByteArray bytes = trimmed.toUtf8();
    bool digits = bytes.size() == 6;
    for (char c : bytes) digits = digits && c >= '0' && c <= '9';
    if (!digits) throw keyed("ui.f313528afca97b39");
    return trimmed;
}
