#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>

#include "ZuvuruvUdar/HookOutcome.h"
#include "ZuvuruvUdar/LectureLanguage.h"

// Live translation of caption drafts.
class LiveTranslationPort {
  public:
    virtual ~LiveTranslationPort() = default;
    // Awaited before each translation request.
    virtual void setAuthorize(std::function<QCoro::Task<HookOutcome>()> authorize) = 0;
    virtual bool hasPendingWork() const = 0;
    virtual void reset() = 0;
    // The inference runtime's base address for the translation requests.
    virtual void setAddress(const QString& address) = 0;
    virtual void update(const QUuid& id, const QString& text, LectureLanguage source, LectureLanguage target) = 0;
    virtual void close(const QUuid& id) = 0;
    virtual void settle(const QUuid& id) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void setOnTranslation(std::function<void(const QUuid& id, const QString& text)> hook) = 0;
    virtual void setOnError(std::function<void(const QString& message)> hook) = 0;
};
