#pragma once

#include <mutex>

class CaptureSession;

// The audio thread hands capture events to the session through this; the session detaches it when it
// goes, so a late event finds nobody instead of a deleted session.
struct CaptureRelay {
    std::mutex mutex;
    CaptureSession* session = nullptr;
};
