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

    void acceptLoop();
    void serve(boost::asio::ip::tcp::socket socket);
    // Everything that decides the reply, under `lock`: the script, the hold, the routes.
    ScriptedReply answer(const RecordedRequest& request, std::unique_lock<std::mutex>& held);
};

// The account routes; called under the server's lock.
ScriptedReply routeAccountRequest(FakeAccounts& accounts, const std::string& path, const RecordedRequest& request);
