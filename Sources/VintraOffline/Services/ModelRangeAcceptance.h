#pragma once
// The rules one ranged model download request lives by, as a state machine without any network, so
// every response case can be checked on its own. The transfer feeds it the response head, each body
// block, a write failure, and finally asks for the outcome.
//
// A 206 must carry exactly "Content-Range: bytes <offset>-<offset+count-1>/<total>"; a 200 (a server
// that ignored the range) is accepted only when the whole file was asked for. An announced length other
// than `count`, or a content encoding other than "identity", refuses an otherwise acceptable response.
// A 403 refuses with the service error 403 (the link is to be renewed); any other refusal, redirects
// and 429/5xx included, with the text of "ui.70ccece7de75d443".
#include <QString>

#include <cstdint>
#include <optional>

#include "ZuvuruvUdar/CommerceError.h"

struct ModelRange {
    std::int64_t offset = 0;
    std::int64_t count = 0;  // at least 1, offset + count <= total
    std::int64_t total = 0;

    // "bytes=<offset>-<last>"
    QByteArray requestHeader() const;
    // "bytes <offset>-<last>/<total>"
    QString contentRange() const;
};

struct RangeResponseHead {
    int status = 0;  // 0: not an HTTP response
    std::optional<QString> contentRange;
    std::optional<std::int64_t> contentLength;
    std::optional<QString> contentEncoding;
};

class ModelRangeAcceptance {
  public:
    enum class Outcome { complete, failed };

    explicit ModelRangeAcceptance(ModelRange range) : range_(range) {}

    const ModelRange& range() const { return range_; }
    bool accepted() const { return accepted_; }
    std::int64_t received() const { return received_; }
    const std::optional<CommerceError>& failure() const { return failure_; }

    // Judges the first response head; false when the request is to be aborted.
    bool respond(const RangeResponseHead& head);
    // A body block of `length` bytes arrived: true when it is to be written whole, false when the
    // request is to be aborted and nothing of it written (not accepted, failed, or beyond `count`).
    bool admit(std::int64_t length);
    // The block admitted last was written.
    void written(std::int64_t length) { received_ += length; }
    // Writing to the partial file failed.
    void writeFailed();

    // The error the request ends with, none when it completed. Checked in order: a recorded failure, a
    // transport error (network), then exactly `count` bytes of an accepted response, else
    // invalidResponse. Cancellation is the caller's to check first: it wins over all of these.
    std::optional<CommerceError> outcome(bool transportError) const;

  private:
    ModelRange range_;
    bool responded_ = false;
    bool accepted_ = false;
    std::int64_t received_ = 0;
    std::optional<CommerceError> failure_;
};
