#pragma once
// The guardian's life: the parent check, the signals, the state directory and the role lock, the reclaim
// of an engine an earlier guardian left running, the owner marker, the engine's start, the watch over the
// lease, the signals and the parent, and the stop of the engine's whole group. It reports by exit code.

#include "GuardianOptions.h"

namespace guardian {

enum ExitCode : int {
    kExitStopped = 0,
    kExitEngineEnded = 1,
    kExitUsage = 64,
    kExitLockBusy = 65,
    kExitStateUnusable = 66,
    kExitSpawnFailed = 67,
    kExitMarkerUnusable = 68,
    kExitParentGone = 69,
    kExitInternal = 70,
};

int superviseEngine(const Options& options);

}  // namespace guardian
