#include "Services/ModelRangeTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Services/DebugHTTPLog.h"
#include "Services/NoRedirectDelegate.h"

namespace {

constexpr qint64 bufferBytes = 1048576;

struct TransferState {
    ModelRangeAcceptance acceptance;
    bool transportTimedOut = false;
    std::vector<char> buffer;
};

bool writeAll(int fd, const char* data, qint64 length) {
    while (length > 0) {
        const ssize_t wrote = ::write(fd, data, static_cast<size_t>(length));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += wrote;
        length -= wrote;
    }
    return true;
}

RangeResponseHead headOf(const QNetworkReply& reply) {
    RangeResponseHead head;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    head.status = status.isValid() ? status.toInt() : 0;
    if (reply.hasRawHeader("Content-Range")) head.contentRange = QString::fromLatin1(reply.rawHeader("Content-Range"));
    if (reply.hasRawHeader("Content-Encoding"))
        head.contentEncoding = QString::fromLatin1(reply.rawHeader("Content-Encoding"));
    if (reply.hasRawHeader("Content-Length")) {
        bool ok = false;
        const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
        // An unreadable length is announced but cannot equal the count.
        head.contentLength = ok ? length : -1;
    }
    return head;
}

// Moves what arrived to the descriptor, block by block.
void drain(QNetworkReply& reply, TransferState& state, int fd, const std::function<void()>& report) {
    while (reply.bytesAvailable() > 0) {
        const qint64 got = reply.read(state.buffer.data(), bufferBytes);
        if (got <= 0) return;
        if (!state.acceptance.admit(got)) {
            reply.abort();
            return;
        }
        if (!writeAll(fd, state.buffer.data(), got)) {
            state.acceptance.writeFailed();
            reply.abort();
            return;
        }
        state.acceptance.written(got);
        report();
    }
}

}  // namespace

QCoro::Task<> ModelRangeTransfer::run(QUrl url, ModelRange range, int fd, Progress progress, QSslConfiguration ssl,
                                      ModelTransferTimeouts timeouts, DownloadRateMeter::Clock clock, Cancel cancel) {
    const DebugHTTPLog trace(QStringLiteral("GET"), QStringLiteral("/models/download"), QStringLiteral("download"));
    trace.emitMessage(QStringLiteral("start"));
    if (cancel && cancel->cancelled()) {
        trace.failure(DebugHTTPLog::Failure::cancelled);
        throw OperationCancelled();
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl);
    request.setRawHeader("Range", range.requestHeader());
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    NoRedirectDelegate::apply(request);
    request.setTransferTimeout(std::max<int>(1, static_cast<int>(timeouts.idle.count())));

    TransferState state{ModelRangeAcceptance(range), false, std::vector<char>(static_cast<size_t>(bufferBytes))};
    ProgressThrottle throttle(clock);
    const auto report = [&] {
        if (progress && throttle.due()) progress(range.offset + state.acceptance.received());
    };

    // A manager of its own, made and deleted here: no connection, cookie or credential outlives it.
    auto network = std::make_unique<QNetworkAccessManager>();
    NoRedirectDelegate::apply(*network);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    reply->setReadBufferSize(bufferBytes);
    QNetworkReply* raw = reply.get();
    QTimer responseTimer;
    responseTimer.setSingleShot(true);
    QObject::connect(&responseTimer, &QTimer::timeout, raw, [&state, raw] {
        state.transportTimedOut = true;
        raw->abort();
    });
    responseTimer.start(std::max<int>(1, static_cast<int>(timeouts.response.count())));
    QTimer wholeTimer;
    wholeTimer.setSingleShot(true);
    QObject::connect(&wholeTimer, &QTimer::timeout, raw, [&state, raw] {
        state.transportTimedOut = true;
        raw->abort();
    });
    wholeTimer.start(std::max<int>(1, static_cast<int>(timeouts.whole.count())));
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
        responseTimer.stop();
        const RangeResponseHead head = headOf(*raw);
        trace.response(head.status);
        if (!state.acceptance.respond(head)) raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] { drain(*raw, state, fd, report); });
    std::optional<CancelRegistration> onCancel;
    const QPointer<QNetworkReply> watched = raw;
    if (cancel)
        onCancel.emplace(cancel, raw, [watched] {
            if (watched && !watched->isFinished()) watched->abort();
        });
    if (!reply->isFinished()) {
        auto finished = qCoro(raw, &QNetworkReply::finished);
        co_await finished;
    }
    if (!state.acceptance.failure() && state.acceptance.accepted()) drain(*raw, state, fd, report);
    onCancel.reset();
    responseTimer.stop();
    wholeTimer.stop();
    const QNetworkReply::NetworkError error = reply->error();
    reply.reset();
    network.reset();

    if (cancel && cancel->cancelled()) {
        trace.failure(DebugHTTPLog::Failure::cancelled);
        throw OperationCancelled();
    }
    // A refusal or an overflow aborted the reply itself; only other errors are the transport's.
    const bool transportError =
        !state.acceptance.failure() && (state.transportTimedOut || error != QNetworkReply::NoError);
    const std::optional<CommerceError> failure = state.acceptance.outcome(transportError);
    if (failure) {
        if (failure->which() == CommerceError::Case::network)
            trace.failure(DebugHTTPLog::Failure::network, static_cast<int>(error));
        else
            trace.failure(DebugHTTPLog::Failure::other);
        throw *failure;
    }
    trace.emitMessage(QStringLiteral("complete"));
    if (progress) progress(range.offset + state.acceptance.received());
}
