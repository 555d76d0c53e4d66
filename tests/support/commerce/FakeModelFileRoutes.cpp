// The stand-in's model file routes: signed download links and single byte ranges of generated files.
#include <openssl/evp.h>

#include <ctime>

#include "commerce/FakeCommerceServerImpl.h"

namespace {

std::string text(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return {};
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::string hmac(int generation, const std::string& message) {
    const std::string key = "stand-in-links-" + std::to_string(generation);
    unsigned char out[32];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, sizeof out, &length))
        return {};
    static const char* hex = "0123456789abcdef";
    std::string result;
    for (size_t i = 0; i < length; ++i) {
        result += hex[out[i] >> 4];
        result += hex[out[i] & 15];
    }
    return result;
}

std::string query(const std::string& target, const std::string& name) {
    const size_t start = target.find('?');
    if (start == std::string::npos) return {};
    size_t at = start + 1;
    while (at < target.size()) {
        const size_t end = std::min(target.find('&', at), target.size());
        const std::string pair = target.substr(at, end - at);
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

std::string head(int status, const char* reason, const std::vector<std::string>& headers) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nServer: vintra-stand-in\r\n";
    for (const std::string& line : headers) text += line + "\r\n";
    return text + "\r\n";
}

FilePlan emptyReply(int status, const char* reason, std::vector<std::string> headers = {}) {
    headers.push_back("Content-Length: 0");
    return {head(status, reason, headers)};
}

// "bytes=a-b" with a <= b, else absent.
std::optional<std::pair<std::int64_t, std::int64_t>> singleRange(const std::string& header) {
    if (header.rfind("bytes=", 0) != 0) return std::nullopt;
    const std::string spec = header.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == spec.size()) return std::nullopt;
    try {
        size_t used = 0;
        const long long from = std::stoll(spec.substr(0, dash), &used);
        if (used != dash) return std::nullopt;
        const long long to = std::stoll(spec.substr(dash + 1), &used);
        if (used != spec.size() - dash - 1 || from < 0 || to < from) return std::nullopt;
        return std::make_pair(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string signedFileLink(const FakeModelDownloads& downloads, const std::string& origin, const std::string& digest,
                           const std::string& id, long long expiresAt) {
    const std::string rest = digest + "/" + id + "?exp=" + std::to_string(expiresAt);
    return origin + "/files/" + rest + "&sig=" + hmac(downloads.linkGeneration, rest);
}

bool isModelFilePath(const std::string& path) {
    return path.rfind("/files/", 0) == 0;
}

FilePlan planModelFile(FakeModelDownloads& downloads, const RecordedRequest& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    const std::string rest = path.substr(7);  // "<digest>/<id>"
    const size_t slash = rest.find('/');
    const std::string id = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    downloads.rangeLog.emplace_back(id, request.header("range"));
    ++downloads.fileCalls[id];
    const auto file = downloads.files.find(id);
    const std::string exp = query(request.target, "exp");
    const std::string signature = query(request.target, "sig");
    const bool signedRight = !exp.empty() && signature == hmac(downloads.linkGeneration, rest + "?exp=" + exp);
    long long expiry = 0;
    try {
        expiry = std::stoll(exp);
    } catch (const std::exception&) {
    }
    if (file == downloads.files.end() || !signedRight || expiry <= static_cast<long long>(std::time(nullptr)))
        return emptyReply(403, "Forbidden");

    FileReply reply;
    auto& script = downloads.fileScripts[id];
    if (!script.empty()) {
        reply = script.front();
        script.pop_front();
    }
    const std::int64_t size = file->second.size;
    const auto range = singleRange(request.header("range"));
    std::int64_t from = 0;
    std::int64_t to = size - 1;
    if (range) {
        if (range->first >= size) return emptyReply(416, "Range Not Satisfiable");
        from = range->first;
        to = std::min(range->second, size - 1);
    }
    const std::int64_t count = to - from + 1;
    const std::string contentRange =
        "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size);
    const std::string length = "Content-Length: " + std::to_string(count);
    FilePlan plan;
    plan.seed = file->second.seed;
    plan.from = from;
    plan.length = count;
    using Kind = FileReply::Kind;
    switch (reply.kind) {
        case Kind::exact:
        case Kind::closeAfter:
        case Kind::stallHead:
        case Kind::stallBody:
            plan.head = head(206, "Partial Content", {contentRange, length});
            if (reply.kind == Kind::closeAfter) {
                plan.length = std::min(reply.bytes, count);
                plan.close = true;
            }
            if (reply.kind == Kind::stallHead) plan.stallHead = reply.stall;
            if (reply.kind == Kind::stallBody) plan.stallBody = reply.stall;
            break;
        case Kind::wrongTotal:
            plan.head = head(206, "Partial Content",
                             {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                  std::to_string(size + 1),
                              length});
            break;
        case Kind::whole200:
            plan.from = 0;
            plan.length = size;
            plan.head = head(200, "OK", {"Content-Length: " + std::to_string(size)});
            break;
        case Kind::part200:
            plan.head = head(200, "OK", {length});
            break;
        case Kind::noContentRange:
            plan.head = head(206, "Partial Content", {length});
            break;
        case Kind::redirect:
            return emptyReply(302, "Found", {"Location: " + request.target});
        case Kind::gzip:
            plan.head = head(206, "Partial Content", {contentRange, length, "Content-Encoding: gzip"});
            break;
        case Kind::wrongLength:
            plan.head = head(206, "Partial Content", {contentRange, "Content-Length: " + std::to_string(count + 1)});
            plan.close = true;
            break;
        case Kind::oneMore:
        case Kind::oneLess:
            plan.length = count + (reply.kind == Kind::oneMore ? 1 : -1);
            plan.head = head(206, "Partial Content", {contentRange, "Connection: close"});
            plan.close = true;
            break;
        case Kind::cutAfterLast:
            plan.head = head(206, "Partial Content", {contentRange, "Transfer-Encoding: chunked"});
            plan.chunked = true;
            plan.lastChunk = false;
            plan.close = true;
            break;
        case Kind::status:
            return emptyReply(reply.status, "Scripted");
    }
    return plan;
}

ScriptedReply routeDownloadLinks(FakeModelDownloads& downloads, FakeAccounts& accounts, const RecordedRequest& request,
                                 const std::string& origin) {
    auto token = accounts.accessTokens.find(request.header("access_token"));
    if (token == accounts.accessTokens.end()) return ScriptedReply::json({{"code", 401}}, 401);
    if (text(request.json, "uid") != token->second) return ScriptedReply::json({{"code", 403}}, 403);
    const std::string digest = text(request.json, "manifestDigest");
    LinkReply kind = LinkReply::signedLinks;
    if (!downloads.linkScripts.empty()) {
        kind = downloads.linkScripts.front();
        downloads.linkScripts.pop_front();
    }
    long long expiresAt = static_cast<long long>(std::time(nullptr)) + downloads.linkLifetime;
    if (kind == LinkReply::pastExpiry) expiresAt = static_cast<long long>(std::time(nullptr)) - 10;
    nlohmann::json urls = nlohmann::json::object();
    const nlohmann::json ids = request.json.is_object() ? request.json.value("fileIds", nlohmann::json::array())
                                                         : nlohmann::json::array();
    bool first = true;
    for (const auto& idValue : ids) {
        if (!idValue.is_string()) continue;
        const std::string id = idValue.get<std::string>();
        if (kind == LinkReply::omitId && first) {
            first = false;
            continue;
        }
        first = false;
        const std::string rest = digest + "/" + id;
        const std::string exp = std::to_string(expiresAt);
        std::string base = origin;
        if (kind == LinkReply::http) base = "http" + origin.substr(5);
        if (kind == LinkReply::userInfo) base = "https://user:pass@" + origin.substr(8);
        if (kind == LinkReply::foreignOrigin) base = "https://files.example.org";
        std::string link = base + "/files/" + rest + "?exp=" + exp + "&sig=" + hmac(downloads.linkGeneration, rest + "?exp=" + exp);
        if (kind == LinkReply::fragment) link += "#part";
        urls[id] = link;
    }
    return ScriptedReply::envelope(0, {{"urls", urls}, {"expiresAt", expiresAt}});
}

std::optional<ScriptedReply> routeManifestTable(FakeModelDownloads& downloads, FakeAccounts& accounts,
                                                const RecordedRequest& request) {
    const std::string key = text(request.json, "productId") + "/" + text(request.json, "modelId") + "/" +
                            text(request.json, "modelVersion");
    const auto entry = downloads.manifests.find(key);
    if (entry == downloads.manifests.end()) return std::nullopt;
    auto token = accounts.accessTokens.find(request.header("access_token"));
    if (token == accounts.accessTokens.end()) return ScriptedReply::json({{"code", 401}}, 401);
    if (text(request.json, "uid") != token->second) return ScriptedReply::json({{"code", 403}}, 403);
    return ScriptedReply::envelope(0, {{"signedManifest", entry->second}});
}
