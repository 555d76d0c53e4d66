#pragma once

#include <mutex>

class AppModel;

// The audio thread hands capture events to the model through this; the model detaches it when it goes,
// so a late event finds nobody instead of a deleted model.
struct CaptureRelay {
    std::mutex mutex;
    AppModel* model = nullptr;
};
