#include "Services/RealtimePreviewClient.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <optional>

#include "Services/AppError.h"
#include "Services/RecognizerLanguages.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UrlComponents.h"

struct RealtimePreviewClient::Session {
    QUuid id;
    std::unique_ptr<QWebSocket> socket;
    QByteArray startMessage;
    QList<QByteArray> pendingAudio;  // queued until the socket is open
    qint64 pendingBytes = 0;
    bool open = false;
    bool ended = false;    // "end" was asked for
    bool endSent = false;  // ... and sent
    QStringList finals;
    QString partial;
    QTimer finalTimer;

    QString text() const {
        QStringList parts = finals;
        if (!partial.isEmpty()) parts << partial;
        return parts.join(QLatin1Char(' '));
    }
    qint64 queuedBytes() const { return pendingBytes + (socket ? socket->bytesToWrite() : 0); }
};

RealtimePreviewClient::RealtimePreviewClient(QObject* parent) : QObject(parent) {}

RealtimePreviewClient::~RealtimePreviewClient() {
    reset();
}

void RealtimePreviewClient::configure(const QString& address, const QByteArray& key) {
    // Scheme and host are checked as written: QUrl rewrites "127.1" or "2130706433" to 127.0.0.1.
    const std::optional<UrlComponents> written = UrlComponents::parse(address);
    QUrl url(address, QUrl::StrictMode);
    if (!written || written->scheme != u"ws" || !written->hasAuthority || written->host != u"127.0.0.1" ||
        !written->port || *written->port <= 0 || written->user || written->password || written->query ||
        written->fragment || (!written->path.isEmpty() && written->path != u"/") || !url.isValid() ||
        key.isEmpty()) {
        throw AppError::message(L10n::t(QStringLiteral("realtime.invalidAddress")));
    }
    url.setPath(QString());
    address_ = url;
    key_ = key;
}

void RealtimePreviewClient::begin(const QUuid& id, LectureLanguage language) {
    if (sessions_.contains(id)) return;
    if (address_.isEmpty()) return fail(id, L10n::t(QStringLiteral("realtime.connectionFailed")));
    if (sessions_.size() >= maxSessions) {
        if (onError_) onError_(id, L10n::t(QStringLiteral("realtime.sessionLimit")));
        return;
    }
    auto session = std::make_shared<Session>();
    session->id = id;
    session->startMessage = QByteArray::fromStdString(nlohmann::json{
        {"type", "start"},
        {"id", id.toString(QUuid::WithoutBraces).toStdString()},
        {"language", recognizerLanguageCode(language).toStdString()},
        {"sample_rate", 16000},
        {"encoding", "pcm_s16le"}}.dump());
    session->socket = std::make_unique<QWebSocket>();
    session->socket->setProxy(QNetworkProxy::NoProxy);
    session->finalTimer.setSingleShot(true);
    connect(&session->finalTimer, &QTimer::timeout, this,
            [this, id] { fail(id, L10n::t(QStringLiteral("realtime.noFinal"))); });
    QWebSocket* socket = session->socket.get();
    connect(socket, &QWebSocket::connected, this, [this, id] {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        Session& s = **found;
        s.open = true;
        s.socket->sendTextMessage(QString::fromUtf8(s.startMessage));
        flush(s);
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, id](const QString& message) { received(id, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, id] {
        if (sessions_.contains(id)) fail(id, L10n::t(QStringLiteral("realtime.connectionFailed")));
    });
    sessions_.insert(id, session);

    QUrl url = address_;
    url.setPath(QStringLiteral("/v1/audio/transcriptions/realtime"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key_);
    socket->open(request);
}

void RealtimePreviewClient::send(const QUuid& id, const QByteArray& pcm16) {
    auto found = sessions_.find(id);
    if (found == sessions_.end() || (*found)->ended) return;
    Session& session = **found;
    if (session.queuedBytes() + pcm16.size() > maxQueuedBytes) {
        // The engine cannot keep up; this utterance's preview is given up rather than lagging ever more.
        realtimeNotice_ = L10n::t(QStringLiteral("realtime.queueOverflow"));
        return fail(id, realtimeNotice_);
    }
    session.pendingAudio.append(pcm16);
    session.pendingBytes += pcm16.size();
    flush(session);
}

void RealtimePreviewClient::flush(Session& session) {
    if (!session.open) return;
    for (const QByteArray& chunk : session.pendingAudio) session.socket->sendBinaryMessage(chunk);
    session.pendingAudio.clear();
    session.pendingBytes = 0;
    if (session.ended && !session.endSent) {
        session.endSent = true;
        session.socket->sendTextMessage(QStringLiteral(R"({"type":"end"})"));
    }
}

void RealtimePreviewClient::end(const QUuid& id, bool keep) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return;
    if (!keep) return close(id);
    Session& session = **found;
    if (session.ended) return;
    session.ended = true;
    session.finalTimer.start(finalTimeout_);
    flush(session);
}

void RealtimePreviewClient::cancel(const QUuid& id) {
    close(id);
}

void RealtimePreviewClient::reset() {
    const auto ids = sessions_.keys();
    for (const QUuid& id : ids) close(id);
    address_ = QUrl();
    key_.clear();
}

void RealtimePreviewClient::close(const QUuid& id) {
    auto session = sessions_.take(id);
    if (!session) return;
    session->finalTimer.stop();
    session->socket->disconnect(this);
    session->socket->abort();
    // The socket may be inside one of its own signals; it goes once control is back in the event loop.
    session->socket.release()->deleteLater();
}

void RealtimePreviewClient::fail(const QUuid& id, const QString& message) {
    close(id);
    if (onError_) onError_(id, message);
}

namespace {

// A string member of an engine message; nothing when it is missing or not a string.
std::optional<QString> textMember(const nlohmann::json& event, const char* key) {
    auto found = event.find(key);
    if (found == event.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

void RealtimePreviewClient::received(const QUuid& id, const QString& message) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return;
    auto session = *found;
    nlohmann::json event = nlohmann::json::parse(message.toStdString(), nullptr, false);
    if (!event.is_object()) return;
    // The engine is a separate process: a member of the wrong type makes the message unusable, not the
    // client (nlohmann's value() would throw out of this slot).
    const auto type = textMember(event, "type");
    const auto text = textMember(event, "text");
    if (!type || (event.contains("text") && !text)) return;
    const auto lastMember = event.find("last");
    if (lastMember != event.end() && !lastMember->is_boolean()) return;
    if (*type == "partial") {
        session->partial = text.value_or(QString());
        if (onText_) onText_(id, session->text(), false);
    } else if (*type == "final") {
        session->partial.clear();
        if (text && !text->isEmpty()) session->finals << *text;
        // Only the engine's answer to "end" closes the session: an endpoint's final for the last audio can
        // arrive after "end" was sent, and its text belongs to the utterance too.
        const bool last = lastMember != event.end() && lastMember->get<bool>();
        const QString whole = session->text();
        if (last) close(id);
        if (onText_) onText_(id, whole, last);
    } else if (*type == "error") {
        const QString reason = textMember(event, "message").value_or(QString());
        fail(id, reason.isEmpty() ? L10n::t(QStringLiteral("realtime.connectionFailed")) : reason);
    }
}
