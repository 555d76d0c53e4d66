#pragma once
// One ranged GET of a model file, appended straight to the partial file's descriptor. It runs on the
// calling thread's event loop (the installer's delivery thread) with a network manager and reply of its
// own, deleted when it ends: "Range" and "Accept-Encoding: identity" set by hand (so nothing is
// compressed on the wire or decoded here), no redirect, cookie, cache or stored credential, the
// transport's TLS settings. The head is judged when it arrives, before any byte is written; each body
// block goes to the descriptor through one reused 1 MiB buffer, so the body is never held in memory.
//
// It ends in exactly one outcome: all `count` bytes written, OperationCancelled (which wins over every
// other outcome), or the CommerceError of ModelRangeAcceptance (network for any transport failure or
// time-out). The descriptor is never closed or truncated here: what was written stays.
#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>

#include "Services/DownloadRateMeter.h"
#include "Services/ModelRangeAcceptance.h"
#include "Services/ServiceCancellation.h"

struct ModelTransferTimeouts {
    std::chrono::milliseconds idle{30000};      // without any data
    std::chrono::milliseconds response{60000};  // until the response head
    std::chrono::milliseconds whole{120000};    // the whole request
};

struct ModelRangeTransfer {
    // Called with the file position (offset + bytes written), at most every 0.15 s and once at the end.
    using Progress = std::function<void(std::int64_t)>;

    static QCoro::Task<> run(QUrl url, ModelRange range, int fd, Progress progress, QSslConfiguration ssl,
                             ModelTransferTimeouts timeouts, DownloadRateMeter::Clock clock, Cancel cancel);
};
