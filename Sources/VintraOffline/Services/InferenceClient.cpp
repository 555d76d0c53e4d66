#include "Services/InferenceClient.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "Services/AppError.h"
#include "Services/DebugHTTPLog.h"
#include "Services/LoopbackAddress.h"
#include "Services/NoRedirectDelegate.h"
#include "Services/SummaryRuntimeError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ServerSentEvents.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/SummaryPlan.h"

namespace {

using namespace std::chrono_literals;

std::exception_ptr appError(const QString& text) {
    return std::make_exception_ptr(AppError::message(text));
}

std::exception_ptr invalidReply() {
    return appError(L10n::t(QStringLiteral("inference.invalidReply")));
}

nlohmann::json parseObject(const QByteArray& body) {
    nlohmann::json value =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return value.is_object() ? value : nlohmann::json();
}

std::optional<QString> stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// The "detail" of a failed reply, else "HTTP <status>".
QString failureDetail(int status, const QByteArray& body) {
    return stringMember(parseObject(body), "detail").value_or(QStringLiteral("HTTP %1").arg(status));
}

bool success(int status) {
    return status >= 200 && status <= 299;
}

// Snake-case member names to the lower-camel-case names of our value types ("key_points" -> "keyPoints").
nlohmann::json camelCaseKeys(const nlohmann::json& value) {
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value) out.push_back(camelCaseKeys(item));
        return out;
    }
    if (!value.is_object()) return value;
    nlohmann::json out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::string name;
        bool upper = false;
        for (char c : it.key()) {
            if (c == '_' && !name.empty()) {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
        out[name] = camelCaseKeys(it.value());
    }
    return out;
}

QByteArray jsonBytes(const nlohmann::json& value) {
    return QByteArray::fromStdString(value.dump());
}

std::string raw(LectureLanguage language) {
    return lectureLanguageRawValue(language).toStdString();
}

// The reply handler of a request whose 2xx answer carries nothing the caller needs.
std::function<void(int, const QByteArray&, std::exception_ptr)> acknowledgement(
    InferenceCompletion<std::monostate> done) {
    return [done = std::move(done)](int status, const QByteArray& body, std::exception_ptr failure) {
        if (failure) return done(failure);
        if (!success(status)) return done(appError(failureDetail(status, body)));
        done(std::monostate{});
    };
}

}  // namespace

QString InferenceTransportError::errorDescription() const {
    switch (code_) {
        case QNetworkReply::OperationCanceledError:
            return L10n::t(QStringLiteral("inference.cancelled"));
        case QNetworkReply::TimeoutError:
            return L10n::t(QStringLiteral("inference.timedOut"));
        default:
            return L10n::t(QStringLiteral("inference.connectionFailed"));
    }
}

void InferenceCall::cancel() {
    cancelled_ = true;
    if (reply_) reply_->abort();
}

InferenceClient::InferenceClient(const QString& address, QObject* parent) : QObject(parent) {
    auto parsed = LoopbackAddress::parseInferenceAddress(address);
    if (!parsed) throw AppError::message(L10n::t(QStringLiteral("ui.fb138df4edf36175")));
    address_ = *parsed;
    hosts_ = LoopbackAddress::dialHosts(address_);
    NoRedirectDelegate::apply(network_);
    network_.setCookieJar(nullptr);
    network_.setCache(nullptr);
    clock_ = [] { return std::chrono::steady_clock::now(); };
}

InferenceClient::~InferenceClient() {
    destroying_ = true;
    // Aborting emits each reply's finished signal while every member is still alive.
    const auto replies = network_.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) reply->abort();
}

QNetworkReply* InferenceClient::dial(const Request& request, int hostIndex) {
    QUrl url = address_;
    url.setHost(hosts_.value(hostIndex));
    url.setPath(request.path);
    QNetworkRequest networkRequest(url);
    networkRequest.setTransferTimeout(static_cast<int>(request.idleTimeout.count()));
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!request.contentType.isEmpty()) networkRequest.setRawHeader("Content-Type", request.contentType);
    if (request.method == "GET") return network_.get(networkRequest);
    return network_.post(networkRequest, request.body);
}

// Aborts the reply once its whole time is up, marking the call as timed out rather than cancelled.
void InferenceClient::armOverallTimeout(QNetworkReply* reply, const std::shared_ptr<InferenceCall>& call,
                                        std::chrono::milliseconds timeout) {
    auto* overall = new QTimer(reply);
    overall->setSingleShot(true);
    connect(overall, &QTimer::timeout, reply, [call, reply] {
        call->timedOut_ = true;
        reply->abort();
    });
    overall->start(timeout);
}

void InferenceClient::sendBuffered(const Request& request, const std::shared_ptr<InferenceCall>& call,
                                   ReplyHandler handler) {
    attach(dial(request, 0), request, 0, call, std::move(handler));
}

void InferenceClient::attach(QNetworkReply* reply, const Request& request, int hostIndex,
                             const std::shared_ptr<InferenceCall>& call, ReplyHandler handler) {
    call->reply_ = reply;
    if (call->cancelled_) reply->abort();
    auto trace =
        std::make_shared<DebugHTTPLog>(QString::fromLatin1(request.method), request.path, "inference");
    trace->emitMessage(QStringLiteral("start"));
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    armOverallTimeout(reply, call, request.overallTimeout);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        body->append(reply->readAll());
        if (body->size() > maxJsonReplyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto error = reply->error();
        if (*tooLarge) return handler(status, {}, invalidReply());
        // A refused 127.0.0.1 for "localhost" is retried on ::1 before anything is reported.
        if (error == QNetworkReply::ConnectionRefusedError && hostIndex + 1 < hosts_.size() &&
            !call->cancelled_ && !destroying_) {
            return attach(dial(request, hostIndex + 1), request, hostIndex + 1, call, handler);
        }
        if (status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
            QNetworkReply::NetworkError code = error;
            if (call->cancelled_ || destroying_) {
                code = QNetworkReply::OperationCanceledError;
                trace->failure(DebugHTTPLog::Failure::cancelled);
            } else {
                if (call->timedOut_ || error == QNetworkReply::OperationCanceledError)
                    code = QNetworkReply::TimeoutError;
                trace->failure(DebugHTTPLog::Failure::network, static_cast<int>(code));
            }
            return handler(0, {}, std::make_exception_ptr(InferenceTransportError(code)));
        }
        trace->response(status);
        handler(status, *body, nullptr);
    });
}

std::shared_ptr<InferenceCall> InferenceClient::health(std::chrono::milliseconds timeout,
                                                       InferenceCompletion<std::monostate> done) {
    auto call = std::make_shared<InferenceCall>();
    sendBuffered({"GET", "/health", {}, {}, timeout, timeout}, call, acknowledgement(std::move(done)));
    return call;
}

std::shared_ptr<InferenceCall> InferenceClient::warmup(
    std::optional<std::pair<LectureLanguage, LectureLanguage>> languages,
    InferenceCompletion<std::monostate> done) {
    nlohmann::json body = nlohmann::json::object();
    if (languages)
        body = {{"source_language", raw(languages->first)}, {"target_language", raw(languages->second)}};
    auto call = std::make_shared<InferenceCall>();
    sendBuffered({"POST", "/v1/warmup", jsonBytes(body), "application/json", 600s, 600s}, call,
                 acknowledgement(std::move(done)));
    return call;
}

QByteArray InferenceClient::multipartBody(const QByteArray& wav, LectureLanguage source,
                                          LectureLanguage target, const QByteArray& boundary) {
    auto field = [&](const char* name, const QByteArray& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
               "\r\n";
    };
    QByteArray body;
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n";
    body += wav + "\r\n";
    body += field("source_language", lectureLanguageRawValue(source).toUtf8());
    body += field("target_language", lectureLanguageRawValue(target).toUtf8());
    body += "--" + boundary + "--\r\n";
    return body;
}

std::shared_ptr<InferenceCall> InferenceClient::recognize(const QByteArray& wav, LectureLanguage source,
                                                          LectureLanguage target,
                                                          InferenceCompletion<RecognitionResult> done) {
    auto call = std::make_shared<InferenceCall>();
    constexpr qsizetype kMaxUpload = 32 * 1024 * 1024;
    if (wav.size() > kMaxUpload) {
        QTimer::singleShot(0, this, [done] {
            done(appError(
                L10n::t(QStringLiteral("inference.recognitionFailed"), QStringLiteral("FILE_TOO_LARGE"))));
        });
        return call;
    }
    const QByteArray boundary = "vintra-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    sendBuffered({"POST", "/v1/asr-ast", multipartBody(wav, source, target, boundary),
                  "multipart/form-data; boundary=" + boundary, 120s, 120s},
                 call, [done](int status, const QByteArray& body, std::exception_ptr failure) {
                     if (failure) return done(failure);
                     if (!success(status)) {
                         return done(appError(L10n::t(QStringLiteral("inference.recognitionFailed"),
                                                      failureDetail(status, body))));
                     }
                     nlohmann::json reply = parseObject(body);
                     auto text = stringMember(reply, "text");
                     auto translation = stringMember(reply, "translation");
                     if (!text || !translation) return done(invalidReply());
                     done(RecognitionResult{*text, *translation});
                 });
    return call;
}

QByteArray InferenceClient::summaryPayload(const QString& text, const SummaryContext& context) {
    if (text.trimmed().isEmpty() || !SummaryPlan::fits(text))
        throw AppError::message(L10n::t(QStringLiteral("ui.e1431cbc470d07e4")));
    return jsonBytes({{"transcript", text.toStdString()},
                      {"source_language", raw(context.sourceLanguage)},
                      {"output_language", raw(context.outputLanguage)},
                      {"course_title", context.title.toStdString()},
                      {"source_item_count", 1}});
}

std::exception_ptr InferenceClient::summaryFailure(int status, const QByteArray& body) {
    const QString detail = failureDetail(status, body);
    if (auto busy = SummaryRuntimeError::fromDetail(detail)) return std::make_exception_ptr(*busy);
    return appError(L10n::t(QStringLiteral("ui.48c28d9bc81a6e7e"), detail));
}

template <typename T>
std::shared_ptr<InferenceCall> InferenceClient::sendSummary(const char* path, std::chrono::seconds timeout,
                                                            const QString& text,
                                                            const SummaryContext& context,
                                                            InferenceCompletion<T> done,
                                                            std::function<void(const QByteArray&)> decode) {
    auto call = std::make_shared<InferenceCall>();
    QByteArray payload;
    try {
        payload = summaryPayload(text, context);
    } catch (...) {
        QTimer::singleShot(0, this, [done, failure = std::current_exception()] { done(failure); });
        return call;
    }
    sendBuffered({"POST", path, payload, "application/json", timeout, timeout}, call,
                 [done, decode](int status, const QByteArray& body, std::exception_ptr failure) {
                     if (failure) return done(failure);
                     if (!success(status)) return done(summaryFailure(status, body));
                     decode(body);
                 });
    return call;
}

std::shared_ptr<InferenceCall> InferenceClient::summaryDigest(const QString& text,
                                                              const SummaryContext& context,
                                                              InferenceCompletion<QString> done) {
    return sendSummary<QString>("/v1/summary-digest", 600s, text, context, done,
                                [done](const QByteArray& body) {
                                    auto digest = stringMember(parseObject(body), "digest");
                                    if (!digest) return done(invalidReply());
                                    done(*digest);
                                });
}

std::shared_ptr<InferenceCall> InferenceClient::summaryFinal(const QString& text,
                                                             const SummaryContext& context,
                                                             InferenceCompletion<SummaryResult> done) {
    return sendSummary<SummaryResult>(
        "/v1/summarize", 900s, text, context, done, [done](const QByteArray& body) {
            nlohmann::json reply = camelCaseKeys(parseObject(body));
            try {
                if (!reply.is_object()) return done(invalidReply());
                SummaryResult result{
                    SummaryContent::fromJson(reply.at("sourceSummary"), "sourceSummary"),
                    SummaryContent::fromJson(reply.at("translationSummary"), "translationSummary")};
                done(std::move(result));
            } catch (...) {
                done(invalidReply());
            }
        });
}

// One streamed translation: its request, the decoder and what has been yielded so far.
struct InferenceStream {
    InferenceClient::Request request;
    std::shared_ptr<InferenceCall> call;
    std::shared_ptr<DebugHTTPLog> trace;
    std::function<void(TranslationUpdate)> update;
    std::function<void(std::exception_ptr)> ended;
    ServerSentEventByteDecoder decoder;
    QString accumulated;
    std::optional<std::chrono::steady_clock::time_point> lastYield;
    bool statusChecked = false;
    bool done = false;

    // Ends the stream once: with a failure, or cleanly (final event, cancellation).
    void finish(std::exception_ptr failure) {
        if (done) return;
        done = true;
        if (call->reply_) call->reply_->abort();
        ended(call->cancelled_ ? nullptr : failure);
    }
};

std::shared_ptr<InferenceCall> InferenceClient::translateStream(
    const QString& text, LectureLanguage target, std::function<void(TranslationUpdate)> update,
    std::function<void(std::exception_ptr)> ended) {
    auto stream = std::make_shared<InferenceStream>();
    stream->request = {"POST",
                       "/v1/translate/stream",
                       jsonBytes({{"text", text.toStdString()}, {"target_language", raw(target)}}),
                       "application/json",
                       60s,
                       180s};
    stream->call = std::make_shared<InferenceCall>();
    stream->trace = std::make_shared<DebugHTTPLog>(QStringLiteral("POST"), stream->request.path, "inference");
    stream->update = std::move(update);
    stream->ended = std::move(ended);
    stream->trace->emitMessage(QStringLiteral("start"));
    openStream(stream, 0);
    return stream->call;
}

void InferenceClient::handleStreamEvent(InferenceStream& stream, const ServerSentEvent& event) {
    const nlohmann::json data = parseObject(event.data.toUtf8());
    if (event.name == QLatin1String("chunk")) {
        stream.accumulated += stringMember(data, "text").value_or(QString());
        const auto now = clock_();
        if (!stream.lastYield || now - *stream.lastYield >= streamCoalescing) {
            stream.lastYield = now;
            stream.update({stream.accumulated, false});
        }
    } else if (event.name == QLatin1String("final")) {
        auto translation = stringMember(data, "translation");
        if (!translation) return stream.finish(appError(L10n::t(QStringLiteral("ui.a601968c04948db3"))));
        stream.update({*translation, true});
        stream.finish(nullptr);
    } else if (event.name == QLatin1String("error")) {
        auto message = stringMember(data, "message");
        stream.finish(appError(
            message && !message->isEmpty() ? *message : L10n::t(QStringLiteral("ui.f913d810ad2af9b9"))));
    }
}

// Feeds body bytes to the decoder; false once the stream has ended.
bool InferenceClient::feedStream(InferenceStream& stream, QNetworkReply* reply) {
    if (stream.done) return false;
    if (!stream.statusChecked) {
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return true;
        stream.statusChecked = true;
        stream.trace->response(status.toInt());
        if (!success(status.toInt())) {
            stream.finish(appError(L10n::t(QStringLiteral("ui.f502b4483dff0e6a"))));
            return false;
        }
    }
    const QByteArray bytes = reply->readAll();
    try {
        for (char byte : bytes) {
            if (auto event = stream.decoder.append(static_cast<uint8_t>(byte)))
                handleStreamEvent(stream, *event);
            if (stream.done) return false;
        }
    } catch (const LocalizedError& error) {
        stream.finish(appError(error.errorDescription()));
        return false;
    } catch (const JsonDecodeError& error) {
        // The stream's own failures have no coding path; their text stands alone.
        stream.finish(appError(QString::fromStdString(error.path().empty() ? error.reason() : error.what())));
        return false;
    } catch (const std::exception& error) {
        stream.finish(appError(QString::fromUtf8(error.what())));
        return false;
    }
    return true;
}

void InferenceClient::openStream(const std::shared_ptr<InferenceStream>& stream, int hostIndex) {
    QNetworkReply* reply = dial(stream->request, hostIndex);
    stream->call->reply_ = reply;
    if (stream->call->cancelled_) reply->abort();
    armOverallTimeout(reply, stream->call, stream->request.overallTimeout);
    connect(reply, &QNetworkReply::readyRead, this, [this, stream, reply] { feedStream(*stream, reply); });
    connect(reply, &QNetworkReply::finished, this, [this, stream, reply, hostIndex] {
        reply->deleteLater();
        if (stream->done) return;
        const auto error = reply->error();
        if (stream->call->cancelled_ || destroying_) {
            stream->call->cancelled_ = true;
            return stream->finish(nullptr);
        }
        if (error == QNetworkReply::ConnectionRefusedError && hostIndex + 1 < hosts_.size()) {
            return openStream(stream, hostIndex + 1);
        }
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (answered && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
            if (!feedStream(*stream, reply)) return;
            // The body ended without a "final" event.
            return stream->finish(appError(L10n::t(QStringLiteral("ui.12f9f3c1607d0ef5"))));
        }
        QNetworkReply::NetworkError code =
            stream->call->timedOut_ || error == QNetworkReply::OperationCanceledError
                ? QNetworkReply::TimeoutError
                : error;
        stream->trace->failure(DebugHTTPLog::Failure::network, static_cast<int>(code));
        stream->finish(std::make_exception_ptr(InferenceTransportError(code)));
    });
}
