#pragma once
// The trace of one HTTP or WebSocket exchange of the engine and service clients.
//
// Printing is deliberately narrow: only a "service" trace of the sign-in route writes lines (to stderr);
// every other trace discards its messages. Payload summaries redact credentials, personal data and
// private content before anything could be printed.
#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

class DebugHTTPLog {
  public:
    enum class Failure { cancelled, network, other };

    // `method` other than GET/POST/WS (or none) is stored as "HTTP"; a path outside the known routes as
    // "[private-endpoint]"; a scope other than service/inference/download as "network".
    DebugHTTPLog(std::optional<QString> method, const QString& path, const QString& scope);

    const QString& id() const { return id_; }
    const QString& method() const { return method_; }
    const QString& route() const { return route_; }
    const QString& scope() const { return scope_; }

    bool prints() const;
    QString line(const QString& message) const;
    // ("emit" is a Qt keyword macro, hence the longer name.)
    void emitMessage(const QString& message) const;
    void response(int status, std::optional<qint64> businessCode = std::nullopt) const;
    // `networkCode` is the numeric loading error for Failure::network.
    void failure(Failure kind, int networkCode = 0) const;
    static QString failureMessage(Failure kind, int networkCode = 0);
    static QString responseMessage(int status, std::optional<qint64> businessCode);

    static QString payload(const std::optional<QByteArray>& body, const std::optional<QString>& contentType);
    static QString sanitizedJSON(const nlohmann::json& value);
    static nlohmann::json scrub(const nlohmann::json& value, int depth);
    static const QSet<QString>& routes();

  private:
    QString id_;
    QElapsedTimer started_;
    QString method_;
    QString route_;
    QString scope_;
};
