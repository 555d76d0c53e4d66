#pragma once
// The WebSocket client of the speech engine's realtime endpoint, for the live preview.
//
// One socket per utterance (a preview session) at ws://127.0.0.1:P/v1/audio/transcriptions/realtime with
// the bearer key. begin() sends the start message, send() binary PCM16LE, end(keep: true) the end message
// (end(keep: false), cancel and reset just close). The text reported for a session is its finals so far
// joined by spaces plus the current partial; `final` is true only for the engine's last final (the one
// marked "last": true, its answer to "end"), whose text then holds every final of the session.
// Bounds: at most 4 open sessions, at most 2 MB queued per session (beyond that the session is dropped and
// realtimeNotice is set), and 10 s for the final after "end".
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "Services/RealtimePreviewPort.h"
#include "ZuvuruvUdar/LectureLanguage.h"

class QWebSocket;

class RealtimePreviewClient : public QObject, public RealtimePreviewPort {
    Q_OBJECT
  public:
    static constexpr int maxSessions = 4;
    static constexpr qint64 maxQueuedBytes = 2000000;

    explicit RealtimePreviewClient(QObject* parent = nullptr);
    ~RealtimePreviewClient() override;

    // Throws AppError ("realtime.invalidAddress") unless `address` is ws://127.0.0.1:P.
    void configure(const QString& address, const QByteArray& key) override;
    void begin(const QUuid& id, LectureLanguage language) override;
    void send(const QUuid& id, const QByteArray& pcm16) override;
    void end(const QUuid& id, bool keep) override;
    void cancel(const QUuid& id) override;
    // Disposes every session and forgets the address and key.
    void reset() override;
    void setOnText(std::function<void(const QUuid& id, const QString& text, bool final)> hook) override {
        onText_ = std::move(hook);
    }
    void setOnError(std::function<void(const QUuid& id, const QString& message)> hook) override {
        onError_ = std::move(hook);
    }

    QString address() const { return address_.toString(); }
    bool hasKey() const { return !key_.isEmpty(); }
    int openSessions() const { return static_cast<int>(sessions_.size()); }
    const QString& realtimeNotice() const { return realtimeNotice_; }
    void setFinalTimeout(std::chrono::milliseconds timeout) { finalTimeout_ = timeout; }

  private:
    struct Session;

    void close(const QUuid& id);
    void fail(const QUuid& id, const QString& message);
    void flush(Session& session);
    void received(const QUuid& id, const QString& message);

    QUrl address_;
    QByteArray key_;
    QHash<QUuid, std::shared_ptr<Session>> sessions_;
    QString realtimeNotice_;
    std::chrono::milliseconds finalTimeout_{10000};
    std::function<void(const QUuid& id, const QString& text, bool final)> onText_;
    std::function<void(const QUuid& id, const QString& message)> onError_;
};
