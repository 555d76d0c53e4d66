#include "Services/BackendProcess.h"

#include "Services/LoopbackAddress.h"

BackendProcess::BackendProcess(RuntimeLocator locator, QString dataDirectory,
                               EngineProcess::Timeouts timeouts, QObject* parent)
    : QObject(parent),
      locator_(std::move(locator)),
      dataDirectory_(std::move(dataDirectory)),
      timeouts_(timeouts) {}

QStringList BackendProcess::runtimeArguments(const BackendLaunch& launch, quint16 port) {
    QStringList arguments = {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QString::number(port),    QStringLiteral("--model"),   launch.modelPath};
    if (!launch.companionModelPath.isEmpty())
        arguments << QStringLiteral("--companion-model") << launch.companionModelPath;
    if (!launch.partialTranslationModelPath.isEmpty())
        arguments << QStringLiteral("--partial-translation-model") << launch.partialTranslationModelPath;
    if (!launch.engine.isEmpty() && !launch.acceleration.isEmpty())
        arguments << QStringLiteral("--engine") << launch.engine << QStringLiteral("--acceleration")
                  << launch.acceleration;
    if (!launch.runDirectory.isEmpty())
        arguments << QStringLiteral("--cache-dir") << launch.runDirectory + QStringLiteral("/engine-cache");
    arguments << launch.extraArguments;
    return arguments;
}

QString BackendProcess::start(const BackendLaunch& launch) {
    if (process_ && process_->isRunning()) throw EngineProcessError(QStringLiteral("engine.alreadyRunning"));
    auto command = locator_.inferenceCommand(launch.pythonPath);
    if (!command) throw EngineProcessError(QStringLiteral("engine.runtimeMissing"));
    auto port = LoopbackAddress::freePort();
    if (!port) throw EngineProcessError(QStringLiteral("engine.noPort"));

    const QString stateDirectory = EngineProcess::stateDirectoryIn(dataDirectory_);
    EngineLaunch engine;
    engine.role = QStringLiteral("inference");
    engine.executable = command->program;
    engine.arguments = command->arguments + runtimeArguments(launch, *port);
    engine.environment = {{"PYTHONUNBUFFERED", "1"}};
    if (!launch.runDirectory.isEmpty()) engine.ownerMarker = launch.runDirectory + QStringLiteral("/.owner");
    engine.logPath = dataDirectory_ + QStringLiteral("/engine.log");

    process_ = std::make_unique<EngineProcess>(
        EngineProcess::Setup{locator_.guardianPath(), stateDirectory, timeouts_});
    connect(process_.get(), &EngineProcess::exited, this, &BackendProcess::exited);
    process_->start(engine);
    return QStringLiteral("http://127.0.0.1:%1").arg(*port);
}

void BackendProcess::stop(std::function<void()> done) {
    if (!process_) {
        if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    process_->stop(std::move(done));
}
