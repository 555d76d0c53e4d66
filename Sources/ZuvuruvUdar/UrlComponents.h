#pragma once
// The components of a URL exactly as its text writes them (RFC 3986), for checks that must see what was
// written: QUrl lower-cases the scheme and the host and rewrites some IPv4 forms ("0x7f.1"), so a check
// made on a QUrl would accept texts that the written form does not.
//
// An empty query or fragment (a bare "?" or "#") is present, with an empty text.
#include <QString>
#include <QStringView>

#include <optional>

struct UrlComponents {
    QString scheme;               // as written
    bool hasAuthority = false;    // "//" follows the scheme
    std::optional<QString> user;  // as written, percent-encoding kept
    std::optional<QString> password;
    std::optional<QString> host;  // as written; an IP literal keeps its brackets
    std::optional<int> port;      // absent when not written or written empty
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;

    // Absent when the text is no URL: no scheme, a character outside the URL character set, a malformed
    // percent escape, a port that is not a number up to 65535 or a malformed IP literal.
    static std::optional<UrlComponents> parse(QStringView text);
};
