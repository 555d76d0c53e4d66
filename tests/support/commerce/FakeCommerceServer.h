#pragma once
// A TLS stand-in of the maker's web service for tests: Boost.Beast over asio::ssl on 127.0.0.1 at an
// ephemeral port, HTTP/1.1, TLS 1.2 or later, on threads of its own. Never linked into the application.
//
// It records every request and counts calls per path. A path's FIFO script, when it holds a reply,
// answers the next request on that path; otherwise the account routes answer from the user table.
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <nlohmann/json.hpp>

#include "commerce/FakeModelFiles.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    nlohmann::json json;  // null when the body is not JSON
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

struct ScriptedReply {
    int status = 200;
    std::string body;                          // sent as is
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};        // before the reply (ended early when the server stops)
    bool chunked = false;
    bool closeMidBody = false;                 // sends half the body, then closes the connection
    std::map<std::string, std::string> headers;

    // {codeKey: code, dataKey: data}
    static ScriptedReply envelope(long long code, nlohmann::json data = nullptr, const char* codeKey = "code",
                                  const char* dataKey = "data");
    static ScriptedReply json(nlohmann::json value, int status = 200);
    static ScriptedReply raw(std::string body, int status = 200);
    // A body of exactly `bytes` bytes that is one JSON envelope with code 0 (bytes >= 32).
    static ScriptedReply sized(size_t bytes);
    // An array nested `depth` levels deep.
    static ScriptedReply nested(size_t depth);
    static ScriptedReply redirect(const std::string& location);
};

struct FakeUser {
    std::string uid;
    std::string email;
    std::string passwordDigest;  // MD5 hex, as the client sends it
    std::string nickname;
};

// How the token sign-in ("loginType" "Phone") answers.
enum class TokenLogin { normal, omitLoginToken, otherUid, code4002, code503, http401, http403 };

class FakeCommerceServer {
  public:
    enum class Certificate { trusted, otherHost, foreignAuthority };
    static constexpr const char* pathPrefix = "/vintra-licence";
    static constexpr const char* verificationCode = "246810";

    explicit FakeCommerceServer(Certificate certificate = Certificate::trusted);
    ~FakeCommerceServer();
    FakeCommerceServer(const FakeCommerceServer&) = delete;
    FakeCommerceServer& operator=(const FakeCommerceServer&) = delete;

    // "https://127.0.0.1:<port>"
    QString origin() const;
    int port() const;
    // Trusts exactly the test authority.
    static QSslConfiguration sslConfiguration();

    void script(const std::string& path, ScriptedReply reply);
    // Parks the n-th request (from 1, counted from now on that path) until release(path).
    void hold(const std::string& path, int n);
    void release(const std::string& path);
    // Requests parked on the path now.
    int held(const std::string& path) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    int calls(const std::string& path) const;
    int totalCalls() const;

    // Accounts.
    void addUser(FakeUser user);
    std::optional<FakeUser> user(const std::string& email) const;
    // Issues a session for the user as a password sign-in would: {accessToken, loginToken}.
    std::pair<std::string, std::string> issueTokens(const std::string& uid);
    bool accessTokenValid(const std::string& token) const;
    void invalidateAccessTokens();
    void setTokenLogin(TokenLogin behaviour);
    void setErrorCatalogue(const std::string& language, nlohmann::json items);
    void setSignedManifest(nlohmann::json value);
    // The manifest route's answer for one release model (others get the single signed manifest above).
    void setManifest(const std::string& productId, const std::string& modelId, const std::string& modelVersion,
                     const std::string& token);

    // Model files: a generated file served under "/files/<digest>/<id>" through signed links
    // ("?exp=<Unix s>&sig=<HMAC-SHA256>"); a bad, expired or revoked link gets 403.
    FakeModelFile addModelFile(const std::string& id, std::int64_t size, std::uint64_t seed);
    // The next request for the file gets this reply instead of the exact range (FIFO).
    void scriptFile(const std::string& id, FileReply reply);
    // The next download-link request gets this kind of answer (FIFO).
    void scriptLinks(LinkReply reply);
    void setLinkLifetime(long long seconds);
    // Every link handed out so far gets 403 from now on.
    void revokeLinks();
    // (file id, Range header) of every file request, in order.
    std::vector<std::pair<std::string, std::string>> rangeLog() const;
    int fileCalls(const std::string& id) const;
    // A valid link to a file, as the link route would hand it out.
    std::string fileLink(const std::string& digest, const std::string& id, long long expiresAt) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};
