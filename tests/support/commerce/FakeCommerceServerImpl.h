#pragma once
// The inside of the stand-in web service, shared by its transport and its routes.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeModelFiles.h"

struct FakeAccounts {
    std::map<std::string, FakeUser> users;            // by e-mail
    std::map<std::string, std::string> accessTokens;  // token -> uid
    std::map<std::string, std::string> loginTokens;   // token -> uid
    std::set<std::string> codesSent;                  // e-mail addresses a code was mailed to
    TokenLogin tokenLogin = TokenLogin::normal;
    std::map<std::string, nlohmann::json> errorCatalogues;  // by "systemLan"
    nlohmann::json signedManifest = "eyJhbGciOiJFZERTQSJ9.e30.c2lnbmF0dXJl";
    long long nextUid = 900100200;
    long long nextToken = 1;
    long long nextChallenge = 1;
    std::string backgroundDataUrl;
    std::string pieceDataUrl;

    const FakeUser* byUid(const std::string& uid) const;
    std::pair<std::string, std::string> issue(const std::string& uid);
};

struct FakeCommerceServer::Impl {
    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls_server};
    boost::asio::ip::tcp::acceptor acceptor{io};
    int port = 0;
    std::thread acceptThread;

    mutable std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::vector<std::thread> connections;
    std::set<int> openSockets;

    std::map<std::string, std::deque<ScriptedReply>> scripts;
    std::map<std::string, int> holdTarget;  // path -> the call count whose request is parked
    std::map<std::string, int> heldNow;
    std::set<std::string> released;
    std::vector<RecordedRequest> log;
    std::map<std::string, int> counts;
    FakeAccounts accounts;
    FakeModelDownloads downloads;

    void acceptLoop();
    void serve(boost::asio::ip::tcp::socket socket);
    // Everything that decides the reply, under `lock`: the script, the hold, the routes.
    ScriptedReply answer(const RecordedRequest& request, std::unique_lock<std::mutex>& held);
    // Answers a model file request on the connection; false when the connection is to end.
    template <typename Stream>
    bool serveFile(Stream& stream, const RecordedRequest& request, boost::system::error_code& error);
};

// The account routes; called under the server's lock.
ScriptedReply routeAccountRequest(FakeAccounts& accounts, const std::string& path, const RecordedRequest& request);

// How the file route answers one request: written by the connection, outside the lock.
struct FilePlan {
    std::string head;  // status line and headers, up to the blank line
    std::uint64_t seed = 0;
    std::int64_t from = 0;
    std::int64_t length = 0;  // body bytes
    bool chunked = false;
    bool lastChunk = true;    // false: the connection ends before the terminating chunk
    std::chrono::milliseconds stallHead{0};
    std::chrono::milliseconds stallBody{0};
    bool close = false;
};

bool isModelFilePath(const std::string& path);
// The plan for a request to "/files/<digest>/<id>"; called under the server's lock.
FilePlan planModelFile(FakeModelDownloads& downloads, const RecordedRequest& request);
// A signed link to a generated file, as the download-link route hands it out.
std::string signedFileLink(const FakeModelDownloads& downloads, const std::string& origin, const std::string& digest,
                           const std::string& id, long long expiresAt);
// The download-link route; called under the server's lock.
ScriptedReply routeDownloadLinks(FakeModelDownloads& downloads, FakeAccounts& accounts, const RecordedRequest& request,
                                 const std::string& origin);
// The manifest route with its table by (productId, modelId, modelVersion).
std::optional<ScriptedReply> routeManifestTable(FakeModelDownloads& downloads, FakeAccounts& accounts,
                                                const RecordedRequest& request);
