#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Captions/TranslationStreamer.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "Captions/LiveTranslationPort.h"
#include "ZuvuruvUdar/LectureLanguage.h"

// Translates the growing text of the utterances being spoken, so that a caption's translation line fills
// in before its segment is recognised. A small queue keyed by utterance id (at most 6); one streamed
// request at a time; each accepted piece goes to the owner's translation hook. Segment recognition pauses
// it; summaries give way to it through the pre-flight hook. GUI thread only.
class LiveTranslationCoordinator final : public LiveTranslationPort {
  public:
    static constexpr int maxQueued = 6;
    static constexpr int maxSettled = 128;
    static constexpr double openTextDelay = 0.18;  // seconds an open text waits before it is sent
    // After a refused pre-flight hook the same draft waits this long, doubling up to the maximum, so a
    // hook that keeps refusing cannot spin the main thread.
    static constexpr double firstRefusalDelay = 1;
    static constexpr double maxRefusalDelay = 30;

    LiveTranslationCoordinator(std::shared_ptr<ModelClock> clock, TranslationStreamerFactory streamers);
    ~LiveTranslationCoordinator() override;

    void setAuthorize(std::function<QCoro::Task<HookOutcome>()> authorize) override;
    void setAddress(const QString& address) override { address_ = address; }
    void setOnTranslation(std::function<void(const QUuid&, const QString&)> hook) override;
    void setOnError(std::function<void(const QString&)> hook) override;

    void update(const QUuid& id, const QString& text, LectureLanguage source, LectureLanguage target) override;
    void close(const QUuid& id) override;
    void settle(const QUuid& id) override;
    void setPaused(bool paused) override;
    void reset() override;
    bool hasPendingWork() const override;

    // For tests: the running id and the queued ids, oldest first.
    std::optional<QUuid> runningID() const { return runningID_; }
    const std::vector<QUuid>& order() const { return order_; }

  private:
    struct Draft {
        QString text;
        LectureLanguage target = LectureLanguage::English;
        QString submitted;
        bool closed = false;
        QString translation;
        double refusalDelay = 0;   // wait before the next try after a refused pre-flight hook
        QString refusalReported;   // the text whose refusal was already reported
    };

    struct Run;
    enum class Outcome { finished, cancelled, failed };

    bool eligible(const Draft& draft) const;
    bool isSettled(const QUuid& id) const;
    void schedule();
    QCoro::Task<> translate(QUuid id, std::shared_ptr<Run> run);
    QCoro::Task<Outcome> request(QUuid id, std::shared_ptr<Run> run);
    void finish(const std::shared_ptr<Run>& run);
    void report();
    Draft* draft(const QUuid& id);

    std::shared_ptr<ModelClock> clock_;
    TranslationStreamerFactory streamers_;
    std::function<void(const QUuid&, const QString&)> onTranslation_;
    std::function<void(const QString&)> onError_;
    std::function<QCoro::Task<HookOutcome>()> authorize_;
    std::map<QUuid, Draft> drafts_;
    std::vector<QUuid> order_;
    std::optional<QUuid> runningID_;
    std::shared_ptr<Run> run_;  // the running task's cancellation and liveness
    std::optional<QCoro::Task<>> operation_;
    bool paused_ = false;
    std::vector<QUuid> settled_;
    QString address_;
};
