// VintraOfflineEngineGuardian: owns exactly one engine process for one role.
//
// The application starts one guardian per engine role with a lease pipe on the guardian's stdin. The
// guardian takes the role lock, reclaims an engine that an earlier guardian left behind (only after the
// record identifies it beyond doubt), starts the engine in its own process group and stops the whole group
// when the lease closes, when it is told to stop or when the application goes away. It reports by exit code.
//
// Plain POSIX and Linux interfaces only: this program must keep working while the application is gone.

#include <cstdio>

#include "GuardianOptions.h"
#include "Supervisor.h"

int main(int argc, char** argv) {
    auto options = guardian::parseOptions(argc, argv);
    if (!options) {
        fprintf(stderr,
                "usage: VintraOfflineEngineGuardian --role inference|speech --state-dir <absolute dir> "
                "--parent <pid> [--owner-marker <file>] [--stop-timeout <seconds>] -- <engine> [args]\n");
        return guardian::kExitUsage;
    }
    return guardian::superviseEngine(*options);
}
