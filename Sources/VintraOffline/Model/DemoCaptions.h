#pragma once
// Demo captions: a scripted passage played word by word into the live caption drafts, with no audio,
// engines or stored records. One run at a time, named by a fresh token; a stop or a newer run ends the
// one before, and an ended run clears the drafts. GUI thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "ZuvuruvUdar/ModelClock.h"

class LiveCaptions;

class DemoCaptions final : public QObject {
    Q_OBJECT
  public:
    DemoCaptions(std::shared_ptr<ModelClock> clock, LiveCaptions& captions, QObject* parent = nullptr);
    ~DemoCaptions() override;

    bool demonstrating() const { return demonstrating_; }
    // The running passage's token; none when no passage runs.
    const std::optional<QUuid>& token() const { return token_; }

    // Ends a running passage, then plays the passage from its start; `raised` runs once demonstrating
    // has turned true, before the new token is told.
    void start(const std::function<void()>& raised);
    // Ends the running passage and clears the drafts; nothing when none runs.
    void stop();

  signals:
    void demonstratingChanged();
    void tokenChanged();

  private:
    void setDemonstrating(bool value);
    void setToken(const std::optional<QUuid>& value);
    QCoro::Task<> run(QUuid token, std::shared_ptr<CancelToken> cancel);
    void end(const QUuid& token);

    std::shared_ptr<ModelClock> clock_;
    LiveCaptions& captions_;
    bool demonstrating_ = false;
    std::optional<QUuid> token_;
    std::optional<QCoro::Task<>> task_;
    std::shared_ptr<CancelToken> cancel_;
};
