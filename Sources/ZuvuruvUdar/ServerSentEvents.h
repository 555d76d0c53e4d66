#pragma once
// Reading a server-sent event stream (the event-stream text format: "field: value" lines, events ended by
// a blank line), as the inference runtime streams its live translations.
//
// The byte decoder assembles lines and decodes them as UTF-8; the parser assembles events. Both bound
// what they hold: a line and the field lines of one event are each at most 262144 bytes, so the memory
// of one stream stays bounded whatever the peer sends. After either stage throws, the stream has failed
// and is not fed again.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "ZuvuruvUdar/LocalizedError.h"

struct ServerSentEvent {
    QString name;
    QString data;

    friend bool operator==(const ServerSentEvent&, const ServerSentEvent&) = default;
};

class ServerSentEventParser {
  public:
    // The one failure of the stream's size limits (interface text "ui.9e02e4dbce233ce7").
    class StreamError : public LocalizedError {
      public:
        enum class Case { eventTooLarge };
        explicit StreamError(Case which = Case::eventTooLarge) : case_(which) {}
        Case which() const { return case_; }
        QString errorDescription() const override;
        const char* what() const noexcept override {
            return "ServerSentEventParser.StreamError.eventTooLarge";
        }

      private:
        Case case_;
    };

    // The longest line the byte decoder buffers, and the most field-line bytes of one event.
    static constexpr qsizetype limit = 262144;

    // Takes one line without its line feed; returns the event the line completes, if any.
    std::optional<ServerSentEvent> append(const QString& line);
    // Ends the current event: returns it when it has data lines, and resets the parser either way.
    std::optional<ServerSentEvent> finish();

  private:
    QString name_ = QStringLiteral("message");
    QStringList lines_;
    qsizetype bytes_ = 0;
};

class ServerSentEventByteDecoder {
  public:
    // Takes one byte of the stream; returns the event it completes, if any. Throws StreamError for a line
    // over the limit and JsonDecodeError ("Invalid UTF-8 in subtitle stream") for a line that is not
    // UTF-8. There is no end-of-stream call: an event that no blank line ends is never returned.
    std::optional<ServerSentEvent> append(std::uint8_t byte);

  private:
    QByteArray line_;
    ServerSentEventParser parser_;
};
