#pragma once
// The model's engine and capture ports over the real process objects and the audio capture: what the
// shell hands the model at start-up.
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <utility>

#include "Capture/AudioCapture.h"
#include "Model/CallbackAwaiter.h"
#include "Model/ModelNeighbours.h"
#include "Services/BackendProcess.h"
#include "Services/RealtimeSpeechProcess.h"

// Stops the process object with the guardian's lease, running or not.
template <typename Process>
QCoro::Task<> stopProcess(Process& process) {
    Process* target = &process;
    CallbackAwaiter stopped([target](std::function<void()> done) { target->stop(std::move(done)); });
    co_await stopped;
}

class BackendProcessAdapter final : public InferenceEnginePort {
  public:
    explicit BackendProcessAdapter(BackendProcess& process) : process_(process) {
        QObject::connect(&process_, &BackendProcess::exited, &process_, [this](int status) {
            if (onExit_) onExit_(status);
        });
    }
    bool ownsRunningProcess() const override { return process_.ownsRunningProcess(); }
    QString start(const BackendLaunch& launch) override { return process_.start(launch); }
    QCoro::Task<> stop() override { return stopProcess(process_); }
    void setOnExit(std::function<void(int)> hook) override { onExit_ = std::move(hook); }

  private:
    BackendProcess& process_;
    std::function<void(int)> onExit_;
};

class RealtimeSpeechProcessAdapter final : public SpeechEnginePort {
  public:
    explicit RealtimeSpeechProcessAdapter(RealtimeSpeechProcess& process) : process_(process) {
        QObject::connect(&process_, &RealtimeSpeechProcess::exited, &process_, [this](int status) {
            if (onExit_) onExit_(status);
        });
    }
    bool ownsRunningProcess() const override { return process_.ownsRunningProcess(); }
    QCoro::Task<Started> start(SpeechLaunch launch) override {
        auto result = std::make_shared<Started>();
        auto pending = pending_;
        RealtimeSpeechProcess* process = &process_;
        CallbackAwaiter started([process, launch, result, pending](std::function<void()> done) {
            *pending = done;
            process->start(launch, [result, pending](std::optional<RealtimeEndpoint> endpoint, QString key) {
                result->endpoint = std::move(endpoint);
                result->errorKey = std::move(key);
                if (auto finish = std::exchange(*pending, nullptr)) finish();
            });
        });
        co_await started;
        co_return *result;
    }
    // The process object never reports an abandoned start; its waiter ends here, without an endpoint.
    QCoro::Task<> stop() override {
        if (auto finish = std::exchange(*pending_, nullptr)) finish();
        return stopProcess(process_);
    }
    void setOnExit(std::function<void(int)> hook) override { onExit_ = std::move(hook); }

  private:
    RealtimeSpeechProcess& process_;
    std::function<void(int)> onExit_;
    std::shared_ptr<std::function<void()>> pending_ = std::make_shared<std::function<void()>>();
};

class AudioCaptureAdapter final : public CapturePort {
  public:
    explicit AudioCaptureAdapter(std::unique_ptr<AudioCapture> capture) : capture_(std::move(capture)) {}
    void start(AudioSource source, SegmenterConfig config, Sink sink,
               std::shared_ptr<ClassroomRecordingWriter> recording) override {
        capture_->start(source, config, std::move(sink), std::move(recording));
    }
    void stop() override { capture_->stop(); }

  private:
    std::unique_ptr<AudioCapture> capture_;
};
