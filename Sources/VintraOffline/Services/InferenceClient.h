#pragma once
// The HTTP client of the local inference runtime: health, warm-up, segment recognition, summaries and the
// streamed live translation (server-sent events).
//
// Built per use from an address that must be loopback HTTP (construction sends nothing, so it doubles as
// the validity test of a stored address). One QNetworkAccessManager per client: no proxy, no cookies, no
// cache, redirects delivered as replies (never followed). For "localhost" it dials 127.0.0.1, then ::1.
// Requests have an idle time-out (transfer time-out) and an overall one (a timer that aborts); JSON replies
// are bounded at 1 MiB. Results arrive through completions on the client's thread, as a value or the
// exception that failed it (AppError, SummaryRuntimeError, InferenceTransportError, ...).
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/LocalizedError.h"
#include "ZuvuruvUdar/SummaryContent.h"

struct RecognitionResult {
    QString text;
    QString translation;
};

struct TranslationUpdate {
    QString text;  // the whole translation so far
    bool final = false;
};

struct SummaryContext {
    QString title;
    LectureLanguage sourceLanguage = LectureLanguage::automatic;
    LectureLanguage outputLanguage = LectureLanguage::English;
};

struct SummaryResult {
    SummaryContent sourceSummary;
    SummaryContent translationSummary;
};

// A transport failure: no connection, a time-out, a cancellation.
class InferenceTransportError : public LocalizedError {
  public:
    explicit InferenceTransportError(QNetworkReply::NetworkError code) : code_(code) {}
    QNetworkReply::NetworkError code() const { return code_; }
    bool cancelled() const { return code_ == QNetworkReply::OperationCanceledError; }
    QString errorDescription() const override;
    const char* what() const noexcept override { return "InferenceTransportError"; }

  private:
    QNetworkReply::NetworkError code_;
};

template <typename T>
using InferenceCompletion = std::function<void(std::variant<T, std::exception_ptr>)>;

// One request in flight. Cancelling aborts it; a cancelled request completes with a transport
// cancellation error, a cancelled translation stream simply ends.
struct InferenceStream;
struct ServerSentEvent;

class InferenceCall {
  public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

  private:
    friend class InferenceClient;
    friend struct InferenceStream;
    QPointer<QNetworkReply> reply_;
    bool cancelled_ = false;
    bool timedOut_ = false;
};

class InferenceClient : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr qsizetype maxJsonReplyBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds streamCoalescing{80};

    // Throws AppError ("ui.fb138df4edf36175") unless the address is loopback HTTP.
    explicit InferenceClient(const QString& address, QObject* parent = nullptr);
    // Requests still in flight are cancelled: their completions run now with a cancellation error, and
    // streams simply end.
    ~InferenceClient() override;

    // The clock of the stream's coalescing; tests inject their own.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    const QUrl& address() const { return address_; }

    std::shared_ptr<InferenceCall> health(std::chrono::milliseconds timeout,
                                          InferenceCompletion<std::monostate> done);
    // Without languages the runtime warms its defaults.
    std::shared_ptr<InferenceCall> warmup(
        std::optional<std::pair<LectureLanguage, LectureLanguage>> languages,
        InferenceCompletion<std::monostate> done);
    std::shared_ptr<InferenceCall> recognize(const QByteArray& wav, LectureLanguage source,
                                             LectureLanguage target,
                                             InferenceCompletion<RecognitionResult> done);
    // The summary request body; throws AppError ("ui.e1431cbc470d07e4") for blank or oversized text.
    static QByteArray summaryPayload(const QString& text, const SummaryContext& context);
    std::shared_ptr<InferenceCall> summaryDigest(const QString& text, const SummaryContext& context,
                                                 InferenceCompletion<QString> done);
    std::shared_ptr<InferenceCall> summaryFinal(const QString& text, const SummaryContext& context,
                                                InferenceCompletion<SummaryResult> done);
    // Updates as the translation grows (coalesced to one per 80 ms after the first), then the final one;
    // `ended` gets the failure, or null when the stream completed or was cancelled.
    std::shared_ptr<InferenceCall> translateStream(const QString& text, LectureLanguage target,
                                                   std::function<void(TranslationUpdate)> update,
                                                   std::function<void(std::exception_ptr)> ended);

    // The multipart body of a recognition request with the given boundary.
    static QByteArray multipartBody(const QByteArray& wav, LectureLanguage source, LectureLanguage target,
                                    const QByteArray& boundary);
    // The failure of a non-2xx summary reply: a busy state, or an AppError with the detail or "HTTP n".
    static std::exception_ptr summaryFailure(int status, const QByteArray& body);

    struct Request {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray contentType;
        std::chrono::milliseconds idleTimeout;
        std::chrono::milliseconds overallTimeout;
    };

  private:
    // Completion of a whole-body request: status and body, or the failure.
    using ReplyHandler = std::function<void(int status, const QByteArray& body, std::exception_ptr failure)>;

    void sendBuffered(const Request& request, const std::shared_ptr<InferenceCall>& call,
                      ReplyHandler handler);
    QNetworkReply* dial(const Request& request, int hostIndex);
    static void armOverallTimeout(QNetworkReply* reply, const std::shared_ptr<InferenceCall>& call,
                                  std::chrono::milliseconds timeout);
    // A summary request: its payload checked first, non-2xx replies mapped by summaryFailure, a 2xx body
    // handed to `decode`.
    template <typename T>
    std::shared_ptr<InferenceCall> sendSummary(const char* path, std::chrono::seconds timeout,
                                               const QString& text, const SummaryContext& context,
                                               InferenceCompletion<T> done,
                                               std::function<void(const QByteArray&)> decode);
    void attach(QNetworkReply* reply, const Request& request, int hostIndex,
                const std::shared_ptr<InferenceCall>& call, ReplyHandler handler);

    void openStream(const std::shared_ptr<InferenceStream>& stream, int hostIndex);
    bool feedStream(InferenceStream& stream, QNetworkReply* reply);
    void handleStreamEvent(InferenceStream& stream, const ServerSentEvent& event);

    QUrl address_;
    bool destroying_ = false;
    QStringList hosts_;
    QNetworkAccessManager network_;
    Clock clock_;
};
