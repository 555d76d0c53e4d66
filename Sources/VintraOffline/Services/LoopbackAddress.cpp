#include "Services/LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::optional<QUrl> LoopbackAddress::parseInferenceAddress(const QString& text) {
    // QUrl lower-cases schemes; the rule is the exact text "http".
    if (!text.startsWith(QLatin1String("http://"))) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http")) return std::nullopt;
    const QString host = url.host();
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") &&
        host != QLatin1String("::1") && host != QLatin1String("[::1]")) {
        return std::nullopt;
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // "http://user@host" leaves an empty user name that QUrl still records as user info.
    if (text.contains(QLatin1Char('@'))) return std::nullopt;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
    return url;
}

QStringList LoopbackAddress::dialHosts(const QUrl& address) {
    const QString host = address.host();
    if (host == QLatin1String("localhost")) return {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    if (host == QLatin1String("[::1]") || host == QLatin1String("::1")) return {QStringLiteral("::1")};
    return {host};
}

std::optional<quint16> LoopbackAddress::freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::optional<quint16> port;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}
