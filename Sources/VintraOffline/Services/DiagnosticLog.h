#pragma once
// The small, rotating, encrypted event log of the diagnostics upload. Each event becomes one plaintext
// record (event name, route-like operation, request id, HTTP status, elapsed time, application version:
// never transcript text, paths or model names), sealed by the cipher into one line of an owner-only
// "<channel>-<timestamp>-<id>.clog" file of the private diagnostics directory. At most 8 files of about
// 1 MiB are kept; an upload reads their recent valid lines as parts.
//
// An actor: its files and its `current` state are touched only on its own thread, one call at a time;
// callers on any thread with an event loop await it and resume on their own thread.
#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Services/DiagnosticCipher.h"
#include "Services/DiagnosticRecorder.h"
#include "Services/ServiceClock.h"
#include "Services/ServiceThread.h"

// One upload part: whole encrypted lines, each ending in a line feed.
struct EncryptedDiagnosticPart {
    QString filename;
    QByteArray bytes;
};

class DiagnosticLog final : public DiagnosticRecorder {
  public:
    static constexpr qint64 rotationBytes = 1048576;
    static constexpr int keptFiles = 8;
    static constexpr qint64 tailBytes = 262144;
    static constexpr int readFiles = 8;
    static constexpr qsizetype partBytes = 96000;
    static constexpr qsizetype lineBytes = 8192;

    // Makes the cipher (its CommerceError::invalidConfiguration() is passed on); touches no disk.
    DiagnosticLog(QString directory, const QString& publicKeyPEM,
                  std::shared_ptr<const ServiceClock> clock = std::make_shared<SystemServiceClock>());
    ~DiagnosticLog() override;

    // Never fails: an event that cannot be recorded is dropped.
    QCoro::Task<> record(QString event, QString operation, QString requestID, std::optional<int> status,
                         std::optional<double> elapsedSeconds) override;
    // The upload parts, newest file first. Throws the first file error, or CommerceError::message with
    // "diagnostic.empty" when no valid line is found.
    QCoro::Task<std::vector<EncryptedDiagnosticPart>> parts();

    // A fresh "app" file name for the moment `wallMs`.
    static QString filename(std::int64_t wallMs);
    // Whether one line (without its line feed) is a well-formed encrypted record of `channel`.
    static bool validLine(const QByteArray& line, const QString& channel);
    // The multipart/form-data body of one part. CR, LF and NUL are removed from every metadata value, so
    // a value read from the system cannot forge a part of the body.
    static QByteArray form(const std::map<QString, QString>& metadata, const EncryptedDiagnosticPart& part,
                           const QString& boundary);

  private:
    void recordNow(const QString& event, const QString& operation, const QString& requestID,
                   std::optional<int> status, std::optional<double> elapsedSeconds);
    bool append(const QByteArray& line);
    void prune();
    QStringList candidates() const;
    std::vector<EncryptedDiagnosticPart> partsNow() const;

    QString directory_;
    DiagnosticCipher cipher_;
    std::shared_ptr<const ServiceClock> clock_;
    std::optional<QString> current_;
    qint64 currentBytes_ = 0;
    std::unique_ptr<ServiceThread> thread_;
};
