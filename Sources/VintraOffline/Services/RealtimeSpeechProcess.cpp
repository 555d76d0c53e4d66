#include "Services/RealtimeSpeechProcess.h"

#include <sys/random.h>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "Services/LoopbackAddress.h"
#include "Services/NoRedirectDelegate.h"

RealtimeSpeechProcess::RealtimeSpeechProcess(RuntimeLocator locator, QString dataDirectory,
                                             EngineProcess::Timeouts timeouts, Polling polling,
                                             QObject* parent)
    : QObject(parent),
      locator_(std::move(locator)),
      dataDirectory_(std::move(dataDirectory)),
      timeouts_(timeouts),
      polling_(polling) {
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &RealtimeSpeechProcess::poll);
}

RealtimeSpeechProcess::~RealtimeSpeechProcess() {
    pending_ = nullptr;
    if (inFlight_) inFlight_->abort();
}

QByteArray RealtimeSpeechProcess::freshKey() {
    QByteArray raw(32, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < raw.size()) {
        ssize_t count = getrandom(raw.data() + filled, static_cast<size_t>(raw.size() - filled), 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        filled += count;
    }
    return raw.toHex();
}

QStringList RealtimeSpeechProcess::engineArguments(const SpeechLaunch& launch, quint16 port) {
    QStringList arguments = {QStringLiteral("serve"),  QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--port"), QString::number(port),    QStringLiteral("--model"),
                             launch.modelPath};
    if (!launch.vadModelPath.isEmpty()) arguments << QStringLiteral("--vad-model") << launch.vadModelPath;
    if (!launch.pncModelPath.isEmpty()) arguments << QStringLiteral("--pnc-model") << launch.pncModelPath;
    if (!launch.diarModelPath.isEmpty()) arguments << QStringLiteral("--diar-model") << launch.diarModelPath;
    if (!launch.itnModelDirectory.isEmpty())
        arguments << QStringLiteral("--itn-model-dir") << launch.itnModelDirectory;
    arguments << launch.extraArguments;
    return arguments;
}

void RealtimeSpeechProcess::start(const SpeechLaunch& launch, Completion done) {
    auto fail = [&](const char* key) {
        QMetaObject::invokeMethod(
            this, [done, key = QString::fromLatin1(key)] { done(std::nullopt, key); }, Qt::QueuedConnection);
    };
    if (pending_ || ownsRunningProcess()) return fail("engine.alreadyRunning");
    const QString executable = launch.executable.isEmpty() ? locator_.speechEnginePath() : launch.executable;
    auto port = LoopbackAddress::freePort();
    QByteArray key = freshKey();
    if (!port || key.size() != 64) return fail("engine.noPort");
    QString stateDirectory;
    try {
        stateDirectory = EngineProcess::stateDirectoryIn(dataDirectory_);
    } catch (const EngineProcessError& error) {
        return fail(error.key().toLatin1().constData());
    }

    EngineLaunch engine;
    engine.role = QStringLiteral("speech");
    engine.executable = executable;
    engine.arguments = engineArguments(launch, *port);
    engine.environment = {{"KORVEL_SERVE_API_KEY", key}};
    if (!launch.runDirectory.isEmpty()) engine.ownerMarker = launch.runDirectory + QStringLiteral("/.owner");
    engine.logPath = dataDirectory_ + QStringLiteral("/realtime.log");
    process_ = std::make_unique<EngineProcess>(
        EngineProcess::Setup{locator_.guardianPath(), stateDirectory, timeouts_});
    try {
        process_->start(engine);
    } catch (const EngineProcessError& error) {
        return fail(error.key().toLatin1().constData());
    }
    connect(process_.get(), &EngineProcess::exited, this, [this](int status) {
        if (pending_) finish(std::nullopt, QStringLiteral("engine.exitedEarly"));
        emit exited(status);
    });

    endpoint_ = {QStringLiteral("ws://127.0.0.1:%1").arg(*port), key};
    pending_ = std::move(done);
    deadline_ = std::chrono::steady_clock::now() + polling_.deadline;
    network_ = std::make_unique<QNetworkAccessManager>();
    NoRedirectDelegate::apply(*network_);
    poll();
}

void RealtimeSpeechProcess::poll() {
    if (!pending_) return;
    if (std::chrono::steady_clock::now() >= deadline_)
        return finish(std::nullopt, QStringLiteral("engine.notReady"));
    QUrl url(endpoint_.address);
    url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/ready"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + endpoint_.key);
    request.setTransferTimeout(static_cast<int>(polling_.attempt.count()));
    QNetworkReply* reply = network_->get(request);
    inFlight_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (!pending_ || inFlight_ != reply) return;
        inFlight_ = nullptr;
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) return finish(endpoint_, {});
        pollTimer_.start(polling_.interval);
    });
}

void RealtimeSpeechProcess::finish(std::optional<RealtimeEndpoint> endpoint, const QString& errorKey) {
    pollTimer_.stop();
    Completion done = std::move(pending_);
    pending_ = nullptr;
    if (inFlight_) inFlight_->abort();
    if (!endpoint && process_ && process_->isRunning()) process_->stop();
    if (done) done(std::move(endpoint), errorKey);
}

void RealtimeSpeechProcess::stop(std::function<void()> done) {
    pending_ = nullptr;
    pollTimer_.stop();
    if (inFlight_) inFlight_->abort();
    if (!process_) {
        if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    process_->stop(std::move(done));
}
