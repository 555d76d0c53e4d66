// A stand-in engine for the guardian tests. It reports its pid, group and children through a file written
// atomically once it is set up, then idles until a signal ends it or its exit time comes.
//
//   guardian-dummy-engine --pidfile P [--ignore-term] [--grandchildren N] [--grandchildren-end-with-engine]
//                         [--exit-after-ms N] [--exit-code C]
//
// Grandchildren stay when the engine dies unless --grandchildren-end-with-engine gives them a parent-death
// signal: an engine's helpers may not have one, and then only a kill of the group removes them.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string pidFile;
    bool ignoreTerm = false;
    int grandchildren = 0;
    bool grandchildrenEndWithEngine = false;
    int exitAfterMs = -1;
    int exitCode = 0;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--ignore-term") {
            ignoreTerm = true;
        } else if (option == "--grandchildren-end-with-engine") {
            grandchildrenEndWithEngine = true;
        } else if (i + 1 >= argc) {
            break;
        } else if (option == "--pidfile") {
            pidFile = argv[++i];
        } else if (option == "--grandchildren") {
            grandchildren = std::atoi(argv[++i]);
        } else if (option == "--exit-after-ms") {
            exitAfterMs = std::atoi(argv[++i]);
        } else if (option == "--exit-code") {
            exitCode = std::atoi(argv[++i]);
        }
    }
    if (ignoreTerm) signal(SIGTERM, SIG_IGN);

    std::vector<pid_t> children;
    const pid_t engine = getpid();
    for (int i = 0; i < grandchildren; ++i) {
        pid_t child = fork();
        if (child == 0) {
            // Grandchildren ignore TERM as well: only the group kill (or the engine's death, when asked) may
            // remove them.
            signal(SIGTERM, SIG_IGN);
            if (grandchildrenEndWithEngine) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != engine) _exit(0);
            }
            for (;;) pause();
        }
        if (child > 0) children.push_back(child);
    }

    if (!pidFile.empty()) {
        std::string temporary = pidFile + ".part";
        FILE* file = std::fopen(temporary.c_str(), "w");
        if (!file) return 90;
        std::fprintf(file, "%d %d", static_cast<int>(getpid()), static_cast<int>(getpgrp()));
        for (pid_t child : children) std::fprintf(file, " %d", static_cast<int>(child));
        std::fprintf(file, "\n");
        std::fclose(file);
        std::rename(temporary.c_str(), pidFile.c_str());
    }

    if (exitAfterMs >= 0) {
        usleep(static_cast<useconds_t>(exitAfterMs) * 1000);
        return exitCode;
    }
    for (;;) pause();
}
