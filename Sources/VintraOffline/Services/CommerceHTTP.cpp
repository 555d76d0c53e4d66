#include "Services/CommerceHTTP.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include "Services/DebugHTTPLog.h"
#include "Services/NoRedirectDelegate.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

const QString loginRoute = QStringLiteral("/VuriroDove/login");

bool acceptedPath(const QString& path) {
    return path.startsWith(u'/') && !path.contains(QStringLiteral("..")) && !path.contains(u'?');
}

bool systemDisconnected() {
    const QNetworkInformation* information = QNetworkInformation::instance();
    return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
}

// A transport failure, as opposed to a reply the server sent (with an HTTP status) or a protocol error.
bool transportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 100) || (code >= 101 && code < 200);
}

// What happened to one reply while it streamed, noted by the request itself: Qt 6.4 reports our own
// abort, the whole-transfer limit and its idle limit all as OperationCanceledError.
struct ReplyState {
    QByteArray body;
    bool cancelled = false;
    bool timedOut = false;
    bool oversized = false;
};

void readAvailable(QNetworkReply& reply, ReplyState& state, qint64 limit) {
    while (!state.oversized && reply.bytesAvailable() > 0) {
        // At most one byte beyond the limit is taken, which is enough to know the body is too long.
        const QByteArray chunk = reply.read(limit + 1 - state.body.size());
        if (chunk.isEmpty()) break;
        state.body.append(chunk);
        if (state.body.size() > limit) {
            state.oversized = true;
            reply.abort();
        }
    }
}

std::optional<JSONValue> decodeBody(const QByteArray& body) {
    try {
        return JSONValue::fromJson(parseJsonStrict(body));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

CommerceHTTP::CommerceHTTP(ServiceConfiguration configuration, TransportConfig transport,
                           std::shared_ptr<DiagnosticRecorder> diagnostics)
    : configuration_(std::move(configuration)), transport_(std::move(transport)),
      diagnostics_(std::move(diagnostics)) {}

std::optional<QUrl> CommerceHTTP::url(const QString& path, bool license) const {
    // The normalised origin, so that a configured trailing "/" does not double the path's slash.
    const std::optional<QString> origin = ServiceConfiguration::httpsOrigin(configuration_.apiOrigin);
    if (!origin) return std::nullopt;
    QString text = *origin;
    if (license && configuration_.apiPathPrefix) text += *configuration_.apiPathPrefix;
    text += path;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
    return url;
}

QCoro::Task<JSONValue> CommerceHTTP::send(Request request, Cancel cancel) const {
    if (!acceptedPath(request.path)) throw CommerceError::invalidConfiguration();
    const std::optional<QUrl> target = url(request.path, request.license);
    if (!target) throw CommerceError::invalidConfiguration();
    if (request.token && !acceptedToken(*request.token)) throw CommerceError::authenticationRequired();
    if (cancel) cancel->check();

    QNetworkRequest outgoing(*target);
    outgoing.setSslConfiguration(transport_.ssl);
    outgoing.setRawHeader("Accept", "application/json");
    if (request.contentType) outgoing.setRawHeader("Content-Type", request.contentType->toUtf8());
    for (const auto& [name, value] : request.headers) outgoing.setRawHeader(name.toUtf8(), value.toUtf8());
    if (request.token) outgoing.setRawHeader("access_token", request.token->toUtf8());
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    NoRedirectDelegate::apply(outgoing);
    const int idleMs = static_cast<int>(request.timeout * transport_.timeScale * 1000);
    const int wholeMs = static_cast<int>((request.timeout + 5) * transport_.timeScale * 1000);
    outgoing.setTransferTimeout(std::max(1, idleMs));

    const QString method = request.data ? QStringLiteral("POST") : QStringLiteral("GET");
    const DebugHTTPLog trace(method, request.path, QStringLiteral("service"));
    trace.emitMessage(QStringLiteral("start"));
    QElapsedTimer elapsed;
    elapsed.start();
    // (Awaited tasks are named first throughout: GCC 12 may destroy temporaries of a co_await
    // expression twice.)
    auto record = [&](const char* event, std::optional<int> status, std::optional<double> seconds) -> QCoro::Task<> {
        if (!diagnostics_) co_return;
        auto recording = diagnostics_->record(QString::fromLatin1(event), request.path, trace.id(), status, seconds);
        co_await recording;
    };
    auto rejected = [&]() -> QCoro::Task<> {
        trace.failure(DebugHTTPLog::Failure::other);
        auto recording = record("service_rejected", std::nullopt, std::nullopt);
        co_await recording;
    };
    {
        auto recording = record("service_request", std::nullopt, std::nullopt);
        co_await recording;
    }

    // A manager of its own, made and deleted here: no connection, cookie or credential outlives it.
    auto network = std::make_unique<QNetworkAccessManager>();
    NoRedirectDelegate::apply(*network);
    std::unique_ptr<QNetworkReply> reply(request.data ? network->post(outgoing, *request.data)
                                                      : network->get(outgoing));
    reply->setReadBufferSize(64 * 1024);
    ReplyState state;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                     [&state, replyPointer = reply.get(), limit = request.limit] {
                         readAvailable(*replyPointer, state, limit);
                     });
    QTimer::singleShot(std::max(1, wholeMs), reply.get(), [&state, replyPointer = reply.get()] {
        state.timedOut = true;
        replyPointer->abort();
    });
    std::optional<CancelRegistration> onCancel;
    QPointer<QNetworkReply> watched = reply.get();
    if (cancel)
        onCancel.emplace(cancel, reply.get(), [&state, watched] {
            if (!watched || watched->isFinished()) return;
            state.cancelled = true;
            watched->abort();
        });
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;
    }
    readAvailable(*reply, state, request.limit);
    onCancel.reset();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<QString> replyType =
        reply->hasRawHeader("Content-Type") ? std::optional<QString>(QString::fromUtf8(reply->rawHeader("Content-Type")))
                                            : std::nullopt;
    reply.reset();
    network.reset();

    if (state.cancelled || (cancel && cancel->cancelled())) {
        trace.failure(DebugHTTPLog::Failure::cancelled);
        throw OperationCancelled();
    }
    if (state.oversized || !statusAttribute.isValid()) {
        if (!state.oversized && (state.timedOut || error == QNetworkReply::OperationCanceledError ||
                                 transportError(error))) {
            trace.failure(DebugHTTPLog::Failure::network, static_cast<int>(error));
            auto recording = record("service_failure", std::nullopt, std::nullopt);
            co_await recording;
            if (state.timedOut || error == QNetworkReply::OperationCanceledError) throw CommerceError::timedOut();
            throw networkFailure(error, systemDisconnected());
        }
        auto rejecting = rejected();
        co_await rejecting;
        throw CommerceError::invalidResponse();
    }
    if (state.timedOut || error == QNetworkReply::OperationCanceledError || transportError(error)) {
        trace.failure(DebugHTTPLog::Failure::network, static_cast<int>(error));
        auto recording = record("service_failure", std::nullopt, std::nullopt);
        co_await recording;
        if (state.timedOut || error == QNetworkReply::OperationCanceledError) throw CommerceError::timedOut();
        throw networkFailure(error, systemDisconnected());
    }
    const int status = statusAttribute.toInt();
    {
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        auto recording = record("service_response", status, seconds);
        co_await recording;
    }
    if (request.path == loginRoute)
        trace.emitMessage(QStringLiteral("response body=") + DebugHTTPLog::payload(state.body, replyType));
    const std::optional<JSONValue> decoded = decodeBody(state.body);
    const std::optional<JSONObject> object = decoded ? decoded->object() : std::nullopt;
    trace.response(status, object ? businessCode(*object) : std::nullopt);

    if (status >= 200 && status <= 299) {
        if (request.allowEmpty && state.body.isEmpty())
            co_return JSONValue(JSONObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), nullptr}});
        if (!decoded) {
            auto rejecting = rejected();
            co_await rejecting;
            throw CommerceError::invalidResponse();
        }
        co_return *decoded;
    }
    const CommerceError refused = failure(status, object.value_or(JSONObject()));
    auto rejecting = rejected();
    co_await rejecting;
    throw refused;
}

QCoro::Task<JSONObject> CommerceHTTP::upload(QByteArray data, QString boundary, QString token,
                                             Cancel cancel) const {
    static const QRegularExpression boundaryRule(QStringLiteral("\\A[A-Za-z0-9-]{1,80}\\z"));
    if (!boundaryRule.match(boundary).hasMatch() || data.size() > 110000) throw CommerceError::invalidResponse();
    Request request;
    request.path = QStringLiteral("/statistic/uploadAppLog");
    request.data = std::move(data);
    request.contentType = QStringLiteral("multipart/form-data; boundary=") + boundary;
    request.token = std::move(token);
    request.timeout = 30;
    request.limit = 16384;
    request.headers = {{QStringLiteral("X-Zavren-Log-Format"), QStringLiteral("clog-v2")}};
    auto sending = send(std::move(request), std::move(cancel));
    const JSONValue reply = co_await sending;
    const std::optional<JSONObject> object = reply.object();
    if (!object) throw CommerceError::invalidResponse();
    co_return *object;
}
