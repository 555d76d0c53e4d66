// ctest-label: account
// The service HTTP client against the TLS stand-in: URL, headers and token rules, the reply limit, the
// envelope and error mapping, time-outs, cancellation and certificate verification.
#include <gtest/gtest.h>

#include <QStringList>

#include "Services/CommerceHTTP.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/RecordingDiagnostics.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

using Request = CommerceHTTP::Request;

Request post(const QString& path, QByteArray body = "{}") {
    Request request;
    request.path = path;
    request.data = std::move(body);
    request.contentType = QStringLiteral("application/json");
    return request;
}

CommerceError failureOf(QCoro::Task<JSONValue> task) {
    try {
        finish(std::move(task));
    } catch (const CommerceError& error) {
        return error;
    }
    ADD_FAILURE() << "no CommerceError";
    return CommerceError::cancelled();
}

class CommerceHTTPTest : public testing::Test {
  protected:
    void SetUp() override { commerceTestApplication(); }

    CommerceHTTP client(double timeScale = 1.0, std::shared_ptr<DiagnosticRecorder> diagnostics = nullptr) const {
        return CommerceHTTP(testServiceConfiguration(server.origin()), testTransport(timeScale), diagnostics);
    }
    JSONValue send(const Request& request) const { return finish(client().send(request, nullptr)); }
    CommerceError fails(const Request& request) const { return failureOf(client().send(request, nullptr)); }

    FakeCommerceServer server;
};

TEST_F(CommerceHTTPTest, PathsWithDotsQueriesOrNoLeadingSlashAreRefusedBeforeSending) {
    for (const char* path : {"/VuriroDove/../login", "/VuriroDove/login?x=1", "VuriroDove/login", "/a..b"}) {
        EXPECT_EQ(fails(post(QString::fromLatin1(path))), CommerceError::invalidConfiguration()) << path;
    }
    EXPECT_EQ(server.totalCalls(), 0);
}

TEST_F(CommerceHTTPTest, ThePathPrefixIsUsedOnlyForLicenceRequests) {
    Request licence = post(QStringLiteral("/zavren/models/manifest"));
    licence.license = true;
    server.script("/vintra-licence/zavren/models/manifest", ScriptedReply::envelope(0));
    send(licence);
    server.script("/zavren/models/manifest", ScriptedReply::envelope(0));
    send(post(QStringLiteral("/zavren/models/manifest")));

    ServiceConfiguration bare = testServiceConfiguration(server.origin());
    bare.apiPathPrefix.reset();
    server.script("/zavren/models/manifest", ScriptedReply::envelope(0));
    finish(CommerceHTTP(bare, testTransport()).send(licence, nullptr));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/vintra-licence/zavren/models/manifest");
    EXPECT_EQ(requests[1].target, "/zavren/models/manifest");
    EXPECT_EQ(requests[2].target, "/zavren/models/manifest");
}

TEST_F(CommerceHTTPTest, AnOriginWithATrailingSlashGivesOneSlash) {
    ServiceConfiguration configuration = testServiceConfiguration(server.origin());
    configuration.apiOrigin += u'/';
    configuration.validate();
    finish(CommerceHTTP(configuration, testTransport()).send(post(QStringLiteral("/VuriroDove/userExist")), nullptr));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/VuriroDove/userExist");
}

TEST_F(CommerceHTTPTest, TokensAreCheckedBeforeAnythingIsSent) {
    Request request = post(QStringLiteral("/VuriroDove/logout"));
    for (QString token : {QString(), QString(16385, u'a'), QStringLiteral("a b"), QStringLiteral("a\tb"),
                          QStringLiteral("a\nb"), QStringLiteral("a\u007fb"), QStringLiteral("a\u2028b")}) {
        request.token = token;
        EXPECT_EQ(fails(request), CommerceError::authenticationRequired()) << token.size();
    }
    EXPECT_EQ(server.totalCalls(), 0);

    request.token = QString(16384, u'a');
    send(request);
    request.token.reset();
    send(request);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("access_token"), std::string(16384, 'a'));
    EXPECT_FALSE(requests[1].hasHeader("access_token"));
}

TEST_F(CommerceHTTPTest, HeadersAndMethodFollowTheRequest) {
    Request request = post(QStringLiteral("/VuriroDove/logout"), "{\"a\":1}");
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("text/plain")},
                       {QStringLiteral("access_token"), QStringLiteral("caller")}};
    request.token = QStringLiteral("session-token");
    send(request);
    Request get;
    get.path = QStringLiteral("/VuriroDove/logout");
    send(get);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("content-type"), "text/plain");
    EXPECT_EQ(requests[0].header("access_token"), "session-token");
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    EXPECT_FALSE(requests[0].hasHeader("cookie"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_FALSE(requests[1].hasHeader("content-type"));
}

TEST_F(CommerceHTTPTest, ABodyOfExactlyTheLimitIsReadAndOneMoreByteIsNot) {
    Request request = post(QStringLiteral("/gateway/getErrorCode"));
    request.limit = 4096;
    server.script("/gateway/getErrorCode", ScriptedReply::sized(4096));
    EXPECT_EQ(send(request).object()->value(QStringLiteral("code"))->int64(), 0);
    server.script("/gateway/getErrorCode", ScriptedReply::sized(4097));
    EXPECT_EQ(fails(request), CommerceError::invalidResponse());
    ScriptedReply chunked = ScriptedReply::sized(200000);
    chunked.chunked = true;
    server.script("/gateway/getErrorCode", chunked);
    EXPECT_EQ(fails(request), CommerceError::invalidResponse());
}

TEST_F(CommerceHTTPTest, RepliesOfEveryKindAndStatus) {
    // (A constructor rather than aggregate initialisation: GCC 12 destroys some members of aggregates
    // in an initializer list twice.)
    struct Case {
        Case(const char* n, ScriptedReply r, bool empty, std::optional<JSONValue> value,
             std::optional<CommerceError> failure)
            : name(n), reply(std::move(r)), allowEmpty(empty), result(std::move(value)), error(std::move(failure)) {}
        const char* name;
        ScriptedReply reply;
        bool allowEmpty;
        std::optional<JSONValue> result;
        std::optional<CommerceError> error;
    };
    const JSONValue emptyEnvelope(JSONObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), nullptr}});
    ScriptedReply chunked = ScriptedReply::json({{"code", 0}, {"data", "chunks"}});
    chunked.chunked = true;
    const std::vector<Case> cases = {
        {"204 allowed empty", ScriptedReply::raw("", 204), true, emptyEnvelope, std::nullopt},
        {"204 empty refused", ScriptedReply::raw("", 204), false, std::nullopt, CommerceError::invalidResponse()},
        {"not JSON", ScriptedReply::raw("<html>"), false, std::nullopt, CommerceError::invalidResponse()},
        {"a number", ScriptedReply::raw("5"), false, JSONValue(5), std::nullopt},
        {"chunked", chunked, false,
         JSONValue(JSONObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), "chunks"}}), std::nullopt},
        {"302", ScriptedReply::redirect("/elsewhere"), false, {},
         CommerceError::service(302, L10n::t(QStringLiteral("ui.fcb511db37fbf39b")))},
        {"403", ScriptedReply::json({{"code", 0}}, 403), false, std::nullopt, CommerceError::denied()},
        {"401", ScriptedReply::json({{"code", 0}}, 401), false, {},
         CommerceError::service(401, L10n::t(QStringLiteral("ui.ec5a662d51129fe1")))},
        {"429", ScriptedReply::raw("", 429), false, {},
         CommerceError::service(429, L10n::t(QStringLiteral("ui.21467cb030339c16")))},
        {"503", ScriptedReply::raw("busy", 503), false, {},
         CommerceError::service(503, L10n::t(QStringLiteral("ui.16b072e53490542d")))},
        {"404", ScriptedReply::raw("", 404), false, {},
         CommerceError::service(404, L10n::t(QStringLiteral("ui.fcb511db37fbf39b")))},
        {"nested 100,000 deep", ScriptedReply::nested(100000), false, std::nullopt, CommerceError::invalidResponse()},
    };
    for (const Case& c : cases) {
        server.script("/VuriroDove/userExist", c.reply);
        Request request = post(QStringLiteral("/VuriroDove/userExist"));
        request.allowEmpty = c.allowEmpty;
        if (c.result) {
            EXPECT_EQ(send(request), *c.result) << c.name;
        } else {
            EXPECT_EQ(fails(request), *c.error) << c.name;
        }
    }
    EXPECT_EQ(server.calls("/elsewhere"), 0);
}

TEST_F(CommerceHTTPTest, UploadWantsAnObjectAndAnAcceptableBoundaryAndBody) {
    server.script("/statistic/uploadAppLog", ScriptedReply::raw("5"));
    try {
        finish(client().upload("part", QStringLiteral("boundary-1"), QStringLiteral("token"), nullptr));
        ADD_FAILURE() << "accepted a reply that is no object";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidResponse());
    }
    server.script("/statistic/uploadAppLog", ScriptedReply::envelope(0, {{"uploadId", "u1"}}));
    const JSONObject reply =
        finish(client().upload("part", QStringLiteral("boundary-1"), QStringLiteral("token"), nullptr));
    EXPECT_TRUE(reply.contains(QStringLiteral("data")));
    const auto sent = server.requests("/statistic/uploadAppLog");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("content-type"), "multipart/form-data; boundary=boundary-1");
    EXPECT_EQ(sent[1].header("x-zavren-log-format"), "clog-v2");
    for (auto [body, boundary] : {std::pair<QByteArray, QString>{"x", QStringLiteral("bad boundary")},
                                  {QByteArray(110001, 'x'), QStringLiteral("ok")}}) {
        EXPECT_THROW(finish(client().upload(body, boundary, QStringLiteral("token"), nullptr)), CommerceError);
    }
    EXPECT_EQ(server.calls("/statistic/uploadAppLog"), 2);
}

TEST_F(CommerceHTTPTest, ClosingMidBodyIsALostConnectionAndAStallTimesOut) {
    ScriptedReply cut = ScriptedReply::sized(10000);
    cut.closeMidBody = true;
    server.script("/VuriroDove/userExist", cut);
    EXPECT_EQ(fails(post(QStringLiteral("/VuriroDove/userExist"))), CommerceError::connectionLost());

    ScriptedReply stall = ScriptedReply::envelope(0);
    stall.delay = std::chrono::milliseconds(20000);
    server.script("/VuriroDove/userExist", stall);
    Request request = post(QStringLiteral("/VuriroDove/userExist"));
    request.timeout = 20;
    EXPECT_EQ(failureOf(client(0.01).send(request, nullptr)), CommerceError::timedOut());
}

TEST_F(CommerceHTTPTest, CancellingWhileTheReplyIsAwaitedIsACancellationNotAFailure) {
    server.hold("/VuriroDove/userExist", 1);
    Cancel cancel = ServiceCancellation::make();
    Running<JSONValue> running(client().send(post(QStringLiteral("/VuriroDove/userExist")), cancel));
    ASSERT_TRUE(spinUntil([&] { return server.held("/VuriroDove/userExist") == 1; }));
    cancel->cancel();
    std::exception_ptr failure = running.failure();
    server.release("/VuriroDove/userExist");
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), OperationCancelled);
}

TEST_F(CommerceHTTPTest, UnreachableHostsAndRefusedConnections) {
    auto diagnostics = std::make_shared<RecordingDiagnostics>();
    ServiceConfiguration nowhere = testServiceConfiguration(server.origin());
    nowhere.apiOrigin = QStringLiteral("https://api.vintraoffline.invalid");
    EXPECT_EQ(failureOf(CommerceHTTP(nowhere, testTransport(), diagnostics)
                            .send(post(QStringLiteral("/VuriroDove/login")), nullptr)),
              CommerceError::serverUnreachable());
    EXPECT_EQ(diagnostics->events(), (QStringList{"service_request", "service_failure"}));

    QString closedOrigin;
    {
        FakeCommerceServer gone;
        closedOrigin = gone.origin();
    }
    ServiceConfiguration closed = testServiceConfiguration(closedOrigin);
    EXPECT_EQ(failureOf(CommerceHTTP(closed, testTransport()).send(post(QStringLiteral("/VuriroDove/login")), nullptr)),
              CommerceError::serverUnreachable());
}

TEST_F(CommerceHTTPTest, ARejectedReplyIsRecordedAsRequestResponseAndRejection) {
    auto diagnostics = std::make_shared<RecordingDiagnostics>();
    server.script("/VuriroDove/password", ScriptedReply::json({{"code", 401}}, 401));
    EXPECT_EQ(failureOf(client(1.0, diagnostics).send(post(QStringLiteral("/VuriroDove/password")), nullptr)),
              CommerceError::service(401, L10n::t(QStringLiteral("ui.ec5a662d51129fe1"))));
    EXPECT_EQ(diagnostics->events(), (QStringList{"service_request", "service_response", "service_rejected"}));
}

TEST(CommerceHTTPCertificateTest, AnUntrustedOrWrongHostCertificateIsANetworkFailureAndNoRequestIsRead) {
    commerceTestApplication();
    for (auto certificate : {FakeCommerceServer::Certificate::foreignAuthority,
                             FakeCommerceServer::Certificate::otherHost}) {
        FakeCommerceServer server(certificate);
        CommerceHTTP client(testServiceConfiguration(server.origin()), testTransport());
        EXPECT_EQ(failureOf(client.send(post(QStringLiteral("/VuriroDove/login")), nullptr)),
                  CommerceError::network());
        EXPECT_EQ(server.totalCalls(), 0);
    }
}

TEST(CommerceEnvelopeTest, PayloadReadsTheBusinessEnvelope) {
    struct Case {
        Case(const char* n, JSONObject b, std::optional<JSONValue> value, std::optional<CommerceError> failure)
            : name(n), body(std::move(b)), result(std::move(value)), error(std::move(failure)) {}
        const char* name;
        JSONObject body;
        std::optional<JSONValue> result;
        std::optional<CommerceError> error;
    };
    const QString generic = L10n::t(QStringLiteral("ui.fcb511db37fbf39b"));
    const std::vector<Case> cases = {
        {"null data", {{"code", 0}, {"data", nullptr}}, JSONValue(), std::nullopt},
        {"content", {{"resultCode", 0}, {"content", JSONArray{1}}}, JSONValue(JSONArray{1}), std::nullopt},
        {"codes disagree", {{"code", 0}, {"resultCode", 1}, {"data", JSONObject()}}, std::nullopt, CommerceError::invalidResponse()},
        {"letters", {{"code", "abc"}, {"data", 1}}, std::nullopt, CommerceError::service(-1, generic)},
        {"decimal text 7", {{"code", "7"}}, std::nullopt, CommerceError::service(7, generic)},
        {"empty", JSONObject(), std::nullopt, CommerceError::service(-1, generic)},
        {"403 code", {{"code", 403}}, std::nullopt, CommerceError::denied()},
        {"code 0 without data", {{"code", 0}}, std::nullopt, CommerceError::invalidResponse()},
        {"text code 0", {{"code", "0"}, {"data", "x"}}, JSONValue("x"), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.result) {
            EXPECT_EQ(CommerceHTTP::payload(c.body), *c.result) << c.name;
        } else {
            try {
                CommerceHTTP::payload(c.body);
                ADD_FAILURE() << c.name;
            } catch (const CommerceError& error) {
                EXPECT_EQ(error, *c.error) << c.name;
            }
        }
    }
}

TEST(CommerceEnvelopeTest, TransportFailuresMapByKind) {
    EXPECT_EQ(CommerceHTTP::networkFailure(QNetworkReply::HostNotFoundError, false), CommerceError::serverUnreachable());
    EXPECT_EQ(CommerceHTTP::networkFailure(QNetworkReply::ConnectionRefusedError, false),
              CommerceError::serverUnreachable());
    EXPECT_EQ(CommerceHTTP::networkFailure(QNetworkReply::RemoteHostClosedError, false), CommerceError::connectionLost());
    EXPECT_EQ(CommerceHTTP::networkFailure(QNetworkReply::SslHandshakeFailedError, false), CommerceError::network());
    EXPECT_EQ(CommerceHTTP::networkFailure(QNetworkReply::HostNotFoundError, true), CommerceError::offline());
}

}  // namespace
