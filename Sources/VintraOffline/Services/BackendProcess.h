#pragma once
// The launcher of the inference runtime: a free loopback port, the runtime's command line and one
// EngineProcess under the guardian role "inference", logging to "<data>/engine.log".
//
// The caller stores the returned base address as the backend address, because the summary and live
// translation clients read it from there.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "Services/EngineProcess.h"
#include "Services/RuntimeLocator.h"

struct BackendLaunch {
    QString modelPath;
    QString companionModelPath;
    QString partialTranslationModelPath;
    // Only with hand-set model paths: installed models carry their own engine choice.
    QString engine;
    QString acceleration;
    QString runDirectory;  // the runtime directory of installed models: cache and owner marker live there
    QString pythonPath;    // for the Python form of the runtime
    QStringList extraArguments;
};

class BackendProcess : public QObject {
    Q_OBJECT
  public:
    BackendProcess(RuntimeLocator locator, QString dataDirectory, EngineProcess::Timeouts timeouts = {},
                   QObject* parent = nullptr);

    // Starts the runtime; returns its base address "http://127.0.0.1:P". Throws EngineProcessError.
    QString start(const BackendLaunch& launch);
    // The process started last; null before the first start.
    EngineProcess* process() const { return process_.get(); }
    bool ownsRunningProcess() const { return process_ && process_->isRunning(); }
    void stop(std::function<void()> done = {});

    // The command line after the program, as the runtime receives it.
    static QStringList runtimeArguments(const BackendLaunch& launch, quint16 port);

  signals:
    void exited(int status);

  private:
    RuntimeLocator locator_;
    QString dataDirectory_;
    EngineProcess::Timeouts timeouts_;
    std::unique_ptr<EngineProcess> process_;
};
