#pragma once
// The one client of the maker's web service. A request goes to the configured origin (plus the path
// prefix for licence requests) with the fixed headers and the account's access token, over verified
// TLS on a fresh network manager that keeps no cookies, cache or credentials and follows no redirect;
// its reply is read up to a byte limit and decoded as JSON, and every failure becomes one CommerceError
// (a cancellation stays OperationCancelled). The client holds no state between requests: copies are
// independent. Requests run on the calling thread's event loop.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

#include "Services/DiagnosticRecorder.h"
#include "Services/ServiceCancellation.h"
#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"

class CommerceHTTP {
  public:
    static constexpr qint64 jsonReplyLimit = 1048576;

    struct Request {
        QString path;                         // begins with "/", no ".." and no "?"
        std::optional<QByteArray> data;       // none: a GET
        std::optional<QString> contentType;
        std::optional<QString> token;         // sent as "access_token"
        bool license = false;                 // puts the configured path prefix before the path
        bool allowEmpty = false;              // an empty 2xx reply reads as {"code": 0, "data": null}
        double timeout = 20;                  // seconds without progress; the whole transfer gets 5 more
        qint64 limit = jsonReplyLimit;        // largest reply body in bytes
        std::map<QString, QString> headers;   // set after "Content-Type"
    };

    CommerceHTTP(ServiceConfiguration configuration, TransportConfig transport,
                 std::shared_ptr<DiagnosticRecorder> diagnostics = nullptr);

    const ServiceConfiguration& configuration() const { return configuration_; }
    const TransportConfig& transport() const { return transport_; }

    // The decoded reply, of any JSON kind. Throws CommerceError or OperationCancelled.
    QCoro::Task<JSONValue> send(Request request, Cancel cancel) const;
    // Posts one multipart diagnostics part; the members of the reply object.
    QCoro::Task<JSONObject> upload(QByteArray data, QString boundary, QString token, Cancel cancel) const;

    // The URL of a path, or none when the origin, prefix and path do not form one.
    std::optional<QUrl> url(const QString& path, bool license) const;

    // The error for an HTTP status or a business result code.
    static CommerceError failure(std::int64_t status, const JSONObject& raw);
    // The error for a transport failure; `disconnected` when the system reports no network.
    static CommerceError networkFailure(QNetworkReply::NetworkError error, bool disconnected);
    // Checks the business code of a reply object and returns its result value.
    static JSONValue payload(const JSONObject& body);
    // Not empty, at most 16,384 characters, no white space, line breaks or control characters.
    static bool acceptedToken(const QString& token);
    // The business code of a reply object: "code", else "resultCode", each read as an integer.
    static std::optional<std::int64_t> businessCode(const JSONObject& body);

  private:
    ServiceConfiguration configuration_;
    TransportConfig transport_;
    std::shared_ptr<DiagnosticRecorder> diagnostics_;
};
