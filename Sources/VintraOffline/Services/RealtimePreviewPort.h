#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>

#include "ZuvuruvUdar/LectureLanguage.h"

// The realtime preview client of the speech engine.
class RealtimePreviewPort {
  public:
    virtual ~RealtimePreviewPort() = default;
    // Throws (an AppError) when the address is not the engine's loopback WebSocket address.
    virtual void configure(const QString& address, const QByteArray& key) = 0;
    virtual void begin(const QUuid& id, LectureLanguage language) = 0;
    virtual void send(const QUuid& id, const QByteArray& pcm16) = 0;
    virtual void end(const QUuid& id, bool keep) = 0;
    virtual void cancel(const QUuid& id) = 0;
    virtual void reset() = 0;
    virtual void setOnText(std::function<void(const QUuid& id, const QString& text, bool final)> hook) = 0;
    virtual void setOnError(std::function<void(const QUuid& id, const QString& message)> hook) = 0;
};
