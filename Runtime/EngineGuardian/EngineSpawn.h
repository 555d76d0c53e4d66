#pragma once
// Starting the engine in a process group of its own, with the kernel's parent-death signal.

#include <sys/types.h>

#include "GuardianOptions.h"

namespace guardian {

// The engine's pid, or -1 with the reason in `spawnError` (errno of the fork, the exec or the child).
pid_t spawnEngine(const Options& options, int& spawnError);

}  // namespace guardian
