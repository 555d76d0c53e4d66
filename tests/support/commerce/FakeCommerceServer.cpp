#include "commerce/FakeCommerceServer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sys/socket.h>

#include "commerce/FakeCommerceServerImpl.h"
#include "commerce/TestCertificates.h"

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

std::string pathOf(const std::string& target) {
    const size_t query = target.find('?');
    return query == std::string::npos ? target : target.substr(0, query);
}

std::string pngDataUrl(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(224, 240, 232));
    QPainter painter(&image);
    painter.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), QColor(71, 140, 110));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

const TestServerCredentials& credentialsFor(FakeCommerceServer::Certificate certificate) {
    const TestCertificates& certificates = TestCertificates::shared();
    switch (certificate) {
        case FakeCommerceServer::Certificate::otherHost:
            return certificates.otherHost();
        case FakeCommerceServer::Certificate::foreignAuthority:
            return certificates.foreignAuthority();
        case FakeCommerceServer::Certificate::trusted:
            break;
    }
    return certificates.trusted();
}

}  // namespace

// Replies ----------------------------------------------------------------------------------------------

ScriptedReply ScriptedReply::envelope(long long code, nlohmann::json data, const char* codeKey,
                                      const char* dataKey) {
    nlohmann::json body = {{codeKey, code}};
    body[dataKey] = std::move(data);
    return json(std::move(body));
}

ScriptedReply ScriptedReply::json(nlohmann::json value, int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = value.dump();
    return reply;
}

ScriptedReply ScriptedReply::raw(std::string body, int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::sized(size_t bytes) {
    const std::string head = R"({"code":0,"data":")";
    const std::string tail = R"("})";
    return raw(head + std::string(bytes - head.size() - tail.size(), 'x') + tail);
}

ScriptedReply ScriptedReply::nested(size_t depth) {
    return raw(std::string(depth, '[') + std::string(depth, ']'));
}

ScriptedReply ScriptedReply::redirect(const std::string& location) {
    ScriptedReply reply = raw("", 302);
    reply.headers["Location"] = location;
    return reply;
}

// Server -----------------------------------------------------------------------------------------------

FakeCommerceServer::FakeCommerceServer(Certificate certificate) : impl_(std::make_unique<Impl>()) {
    const TestServerCredentials& credentials = credentialsFor(certificate);
    impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    impl_->tls.use_certificate_chain(net::buffer(credentials.certificatePem));
    impl_->tls.use_private_key(net::buffer(credentials.privateKeyPem), ssl::context::pem);
    impl_->accounts.backgroundDataUrl = pngDataUrl(300, 140);
    impl_->accounts.pieceDataUrl = pngDataUrl(60, 60);

    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

FakeCommerceServer::~FakeCommerceServer() {
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        impl_->stopping = true;
        for (int socket : impl_->openSockets) ::shutdown(socket, SHUT_RDWR);
    }
    impl_->changed.notify_all();
    // Wakes the blocking accept so that its loop sees `stopping`.
    try {
        net::io_context io;
        tcp::socket wake(io);
        wake.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(impl_->port)));
    } catch (const std::exception&) {
    }
    impl_->acceptThread.join();
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        connections.swap(impl_->connections);
    }
    for (std::thread& connection : connections) connection.join();
}

void FakeCommerceServer::Impl::acceptLoop() {
    for (;;) {
        tcp::socket socket(io);
        boost::system::error_code error;
        acceptor.accept(socket, error);
        std::lock_guard<std::mutex> hold(lock);
        if (stopping) return;
        if (error) continue;
        openSockets.insert(socket.native_handle());
        connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
}

void FakeCommerceServer::Impl::serve(tcp::socket socket) {
    const int handle = socket.native_handle();
    beast::ssl_stream<tcp::socket> stream(std::move(socket), tls);
    boost::system::error_code error;
    stream.handshake(ssl::stream_base::server, error);
    beast::flat_buffer buffer;
    while (!error) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(4 * 1024 * 1024);
        http::read(stream, buffer, parser, error);
        if (error) break;
        http::request<http::string_body> incoming = parser.release();
        RecordedRequest request;
        request.method = std::string(incoming.method_string());
        request.target = std::string(incoming.target());
        for (const auto& field : incoming) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = std::string(field.value());
        }
        request.body = incoming.body();
        request.json = nlohmann::json::parse(request.body, nullptr, false);
        if (request.json.is_discarded()) request.json = nullptr;

        if (isModelFilePath(pathOf(request.target))) {
            if (!serveFile(stream, request, error)) break;
            continue;
        }
        ScriptedReply reply;
        {
            std::unique_lock<std::mutex> hold(lock);
            reply = answer(request, hold);
            if (reply.delay.count() > 0) changed.wait_for(hold, reply.delay, [this] { return stopping; });
            if (stopping) break;
        }
        if (reply.closeMidBody) {
            const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\nContent-Type: " +
                                     reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                     "\r\n\r\n" + reply.body.substr(0, reply.body.size() / 2);
            net::write(stream, net::buffer(head), error);
            break;
        }
        http::response<http::string_body> outgoing{static_cast<http::status>(reply.status), incoming.version()};
        outgoing.set(http::field::server, "vintra-stand-in");
        if (!reply.contentType.empty()) outgoing.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) outgoing.set(name, value);
        outgoing.keep_alive(incoming.keep_alive());
        outgoing.body() = reply.body;
        if (reply.chunked)
            outgoing.chunked(true);
        else
            outgoing.prepare_payload();
        http::write(stream, outgoing, error);
        if (!incoming.keep_alive()) break;
    }
    boost::system::error_code ignored;
    stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    std::lock_guard<std::mutex> hold(lock);
    openSockets.erase(handle);
}

template <typename Stream>
bool FakeCommerceServer::Impl::serveFile(Stream& stream, const RecordedRequest& request,
                                         boost::system::error_code& error) {
    FilePlan plan;
    {
        std::unique_lock<std::mutex> hold(lock);
        log.push_back(request);
        ++counts[pathOf(request.target)];
        plan = planModelFile(downloads, request);
        if (plan.stallHead.count() > 0) changed.wait_for(hold, plan.stallHead, [this] { return stopping; });
        if (stopping) return false;
    }
    net::write(stream, net::buffer(plan.head), error);
    if (error) return false;
    if (plan.stallBody.count() > 0) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, plan.stallBody, [this] { return stopping; });
        if (stopping) return false;
    }
    constexpr std::int64_t piece = 1 << 20;
    for (std::int64_t at = 0; at < plan.length && !error; at += piece) {
        const std::string bytes = fakeModelBytes(plan.seed, plan.from + at, std::min(piece, plan.length - at));
        if (plan.chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            net::write(stream, net::buffer(std::string(size) + bytes + "\r\n"), error);
        } else {
            net::write(stream, net::buffer(bytes), error);
        }
    }
    if (error) return false;
    if (plan.chunked && plan.lastChunk) net::write(stream, net::buffer(std::string("0\r\n\r\n")), error);
    return !error && !plan.close;
}

ScriptedReply FakeCommerceServer::Impl::answer(const RecordedRequest& request, std::unique_lock<std::mutex>& held) {
    const std::string path = pathOf(request.target);
    log.push_back(request);
    const int call = ++counts[path];
    auto target = holdTarget.find(path);
    if (target != holdTarget.end() && target->second == call) {
        released.erase(path);
        ++heldNow[path];
        changed.wait(held, [&] { return stopping || released.count(path) != 0; });
        --heldNow[path];
        holdTarget.erase(path);
    }
    auto script = scripts.find(path);
    if (script != scripts.end() && !script->second.empty()) {
        ScriptedReply reply = std::move(script->second.front());
        script->second.pop_front();
        return reply;
    }
    const std::string prefix = FakeCommerceServer::pathPrefix;
    if (path == prefix + "/zavren/models/download")
        return routeDownloadLinks(downloads, accounts, request, "https://127.0.0.1:" + std::to_string(port));
    if (path == prefix + "/zavren/models/manifest") {
        if (auto reply = routeManifestTable(downloads, accounts, request)) return *reply;
    }
    return routeAccountRequest(accounts, path, request);
}

QString FakeCommerceServer::origin() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(impl_->port);
}

int FakeCommerceServer::port() const {
    return impl_->port;
}

QSslConfiguration FakeCommerceServer::sslConfiguration() {
    return TestCertificates::shared().sslConfiguration();
}

void FakeCommerceServer::script(const std::string& path, ScriptedReply reply) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->scripts[path].push_back(std::move(reply));
}

void FakeCommerceServer::hold(const std::string& path, int n) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->holdTarget[path] = impl_->counts[path] + n;
}

void FakeCommerceServer::release(const std::string& path) {
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        impl_->released.insert(path);
    }
    impl_->changed.notify_all();
}

int FakeCommerceServer::held(const std::string& path) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    auto it = impl_->heldNow.find(path);
    return it == impl_->heldNow.end() ? 0 : it->second;
}

std::vector<RecordedRequest> FakeCommerceServer::requests() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->log;
}

std::vector<RecordedRequest> FakeCommerceServer::requests(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : requests())
        if (pathOf(request.target) == path) matching.push_back(std::move(request));
    return matching;
}

int FakeCommerceServer::calls(const std::string& path) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    auto it = impl_->counts.find(path);
    return it == impl_->counts.end() ? 0 : it->second;
}

int FakeCommerceServer::totalCalls() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<int>(impl_->log.size());
}

void FakeCommerceServer::addUser(FakeUser user) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->accounts.users[user.email] = std::move(user);
}

std::optional<FakeUser> FakeCommerceServer::user(const std::string& email) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    auto it = impl_->accounts.users.find(email);
    if (it == impl_->accounts.users.end()) return std::nullopt;
    return it->second;
}

std::pair<std::string, std::string> FakeCommerceServer::issueTokens(const std::string& uid) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->accounts.issue(uid);
}

bool FakeCommerceServer::accessTokenValid(const std::string& token) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->accounts.accessTokens.count(token) != 0;
}

void FakeCommerceServer::invalidateAccessTokens() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->accounts.accessTokens.clear();
}

void FakeCommerceServer::setTokenLogin(TokenLogin behaviour) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->accounts.tokenLogin = behaviour;
}

void FakeCommerceServer::setErrorCatalogue(const std::string& language, nlohmann::json items) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->accounts.errorCatalogues[language] = std::move(items);
}

void FakeCommerceServer::setSignedManifest(nlohmann::json value) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->accounts.signedManifest = std::move(value);
}

// Model files ------------------------------------------------------------------------------------------

FakeModelFile FakeCommerceServer::addModelFile(const std::string& id, std::int64_t size, std::uint64_t seed) {
    FakeModelFile file{id, size, seed, fakeModelDigest(seed, size)};
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->downloads.files[id] = file;
    return file;
}

void FakeCommerceServer::scriptFile(const std::string& id, FileReply reply) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->downloads.fileScripts[id].push_back(reply);
}

void FakeCommerceServer::scriptLinks(LinkReply reply) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->downloads.linkScripts.push_back(reply);
}

void FakeCommerceServer::setLinkLifetime(long long seconds) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->downloads.linkLifetime = seconds;
}

void FakeCommerceServer::revokeLinks() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    ++impl_->downloads.linkGeneration;
}

std::vector<std::pair<std::string, std::string>> FakeCommerceServer::rangeLog() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->downloads.rangeLog;
}

int FakeCommerceServer::fileCalls(const std::string& id) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    auto it = impl_->downloads.fileCalls.find(id);
    return it == impl_->downloads.fileCalls.end() ? 0 : it->second;
}

std::string FakeCommerceServer::fileLink(const std::string& digest, const std::string& id, long long expiresAt) const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return signedFileLink(impl_->downloads, "https://127.0.0.1:" + std::to_string(impl_->port), digest, id, expiresAt);
}

void FakeCommerceServer::setManifest(const std::string& productId, const std::string& modelId,
                                     const std::string& modelVersion, const std::string& token) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->downloads.manifests[productId + "/" + modelId + "/" + modelVersion] = token;
}
