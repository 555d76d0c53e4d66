#include "Services/LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZuvuruvUdar/UrlComponents.h"

std::optional<QUrl> LoopbackAddress::parseInferenceAddress(const QString& text) {
    // The rule is about the written text: QUrl lower-cases the scheme and the host and rewrites IPv4 forms
    // ("127.1", "2130706433") and IPv6 spellings, so a check on its result would let those through.
    const std::optional<UrlComponents> written = UrlComponents::parse(text);
    if (!written || written->scheme != u"http" || !written->hasAuthority || !written->host) return std::nullopt;
    const QString& host = *written->host;
    if (host != u"127.0.0.1" && host != u"localhost" && host != u"::1" && host != u"[::1]") return std::nullopt;
    if (written->user || written->password || written->query || written->fragment) return std::nullopt;
    if (!written->path.isEmpty() && written->path != u"/") return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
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
