#pragma once
// The loopback rules of the local engines: which base addresses the inference client accepts, which hosts
// it dials for them, and a free loopback port for an engine to listen on.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct LoopbackAddress {
    // The address when it parses as a URL with the scheme exactly "http", a host written as one of
    // "127.0.0.1", "localhost", "::1" and "[::1]", no user, password, query or fragment, and an empty path
    // or "/". Scheme and host are checked as written, not as QUrl rewrites them.
    static std::optional<QUrl> parseInferenceAddress(const QString& text);

    // The literal addresses to dial, in order: "localhost" tries 127.0.0.1 first, then ::1, so no name
    // lookup can ever send engine traffic elsewhere.
    static QStringList dialHosts(const QUrl& address);

    // Binds 127.0.0.1:0, reads the port and closes. Another process may take it before the engine binds,
    // so callers fail fast when the engine exits. Nothing when no port could be had.
    static std::optional<quint16> freePort();
};
