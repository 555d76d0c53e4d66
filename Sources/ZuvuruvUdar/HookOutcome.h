#pragma once

#include <QString>

#include <optional>

// Why a hook refused: cancelled (the model is gone, shutting down, or the work is moot), gone (what the
// work was for no longer exists, so it is dropped rather than repeated) or a message.
struct HookFailure {
    bool cancelled = false;
    QString message;
    bool gone = false;
};
using HookOutcome = std::optional<HookFailure>;  // nullopt: done
