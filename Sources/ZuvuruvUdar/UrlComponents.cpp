#include "ZuvuruvUdar/UrlComponents.h"

namespace {

bool isAlpha(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
bool isHex(char16_t c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char16_t c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char16_t c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// Every character is allowed by `allowed` or starts a well-formed percent escape.
template <typename Allowed>
bool wellFormed(QStringView text, Allowed allowed) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '%') {
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1].unicode()) || !isHex(text[i + 2].unicode())) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPathCharacter(char16_t c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}
bool isQueryCharacter(char16_t c) {
    return isPathCharacter(c) || c == '?';
}
bool isUserInfoCharacter(char16_t c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':';
}
bool isRegisteredNameCharacter(char16_t c) {
    return isUnreserved(c) || isSubDelimiter(c);
}
bool isIpLiteralCharacter(char16_t c) {
    return isHex(c) || c == ':' || c == '.';
}

bool parseAuthority(QStringView authority, UrlComponents& url) {
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = authority.first(at);
        if (!wellFormed(userInfo, isUserInfoCharacter)) return false;
        const qsizetype colon = userInfo.indexOf(u':');
        url.user = (colon < 0 ? userInfo : userInfo.first(colon)).toString();
        if (colon >= 0) url.password = userInfo.sliced(colon + 1).toString();
        authority = authority.sliced(at + 1);
    }
    QStringView host = authority;
    QStringView port;
    bool hasPort = false;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) return false;
        host = authority.first(close + 1);
        const QStringView literal = host.sliced(1, host.size() - 2);
        if (literal.isEmpty()) return false;
        for (QChar c : literal) {
            if (!isIpLiteralCharacter(c.unicode())) return false;
        }
        const QStringView rest = authority.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return false;
            port = rest.sliced(1);
            hasPort = true;
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        if (colon >= 0) {
            host = authority.first(colon);
            port = authority.sliced(colon + 1);
            hasPort = true;
        }
        if (!wellFormed(host, isRegisteredNameCharacter)) return false;
    }
    if (!host.isEmpty()) url.host = host.toString();
    if (hasPort && !port.isEmpty()) {
        if (port.size() > 5) return false;
        int value = 0;
        for (QChar c : port) {
            if (!isDigit(c.unicode())) return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 65535) return false;
        url.port = value;
    }
    return true;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(QStringView text) {
    UrlComponents url;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || !isAlpha(text[0].unicode())) return std::nullopt;
    for (QChar c : text.first(colon)) {
        const char16_t u = c.unicode();
        if (!isAlpha(u) && !isDigit(u) && u != '+' && u != '-' && u != '.') return std::nullopt;
    }
    url.scheme = text.first(colon).toString();
    QStringView rest = text.sliced(colon + 1);

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        const QStringView fragment = rest.sliced(hash + 1);
        if (!wellFormed(fragment, isQueryCharacter)) return std::nullopt;
        url.fragment = fragment.toString();
        rest = rest.first(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        const QStringView query = rest.sliced(question + 1);
        if (!wellFormed(query, isQueryCharacter)) return std::nullopt;
        url.query = query.toString();
        rest = rest.first(question);
    }
    if (rest.startsWith(u"//")) {
        url.hasAuthority = true;
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf(u'/');
        const QStringView authority = slash < 0 ? rest : rest.first(slash);
        if (!parseAuthority(authority, url)) return std::nullopt;
        rest = slash < 0 ? QStringView() : rest.sliced(slash);
    }
    if (!wellFormed(rest, isPathCharacter)) return std::nullopt;
    url.path = rest.toString();
    return url;
}
