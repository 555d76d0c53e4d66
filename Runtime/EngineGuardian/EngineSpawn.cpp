#include "EngineSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "PrivateFiles.h"

extern char** environ;

namespace guardian {

namespace {

// The engine must not outlive us: once we are gone nobody stops it, and an application that never starts
// again would leave it serving for good. The kernel kills it when we die (the parent-death signal, set in
// the child before exec); a guardian killed before the child set it is caught by the parent check after.
// Built on fork and exec rather than posix_spawn for that; the guardian has one thread, so the child may
// do anything before exec. An exec failure comes back through a close-on-exec pipe.
void closeDescriptorsFrom(int first, int last) {
    if (first > last) return;
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
    const long open = sysconf(_SC_OPEN_MAX);
    const int bound = std::min<long>(last, open > 0 ? std::min(open, 65536L) - 1 : 1023);
    for (int fd = first; fd <= bound; ++fd) close(fd);
}

[[noreturn]] void execEngine(const Options& options, pid_t guardian, int errorPipe) {
    // Kept clear of the standard descriptors (they may have been closed when we were started).
    if (errorPipe < 3) errorPipe = fcntl(errorPipe, F_DUPFD_CLOEXEC, 3);
    auto fail = [&errorPipe](int error) {
        if (errorPipe >= 0) writeAll(errorPipe, reinterpret_cast<const uint8_t*>(&error), sizeof error);
        _exit(127);
    };
    if (errorPipe < 0) fail(errno);
    if (setpgid(0, 0) != 0) fail(errno);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (getppid() != guardian) _exit(127);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(signal, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    if (sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) fail(errno);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0) fail(errno);
    if (devNull != STDIN_FILENO) {
        if (dup2(devNull, STDIN_FILENO) < 0) fail(errno);
        close(devNull);
    }
    // Every other descriptor of ours stays behind; the error pipe closes by itself at exec.
    closeDescriptorsFrom(3, errorPipe - 1);
    closeDescriptorsFrom(errorPipe + 1, INT32_MAX);

    std::vector<char*> argv;
    for (const std::string& argument : options.engine) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), environ);
    fail(errno);
    _exit(127);
}

}  // namespace

pid_t spawnEngine(const Options& options, int& spawnError) {
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        spawnError = errno;
        return -1;
    }
    const pid_t guardian = getpid();
    const pid_t pid = fork();
    if (pid == 0) execEngine(options, guardian, errorPipe[1]);
    const int forkError = errno;
    close(errorPipe[1]);
    if (pid < 0) {
        close(errorPipe[0]);
        spawnError = forkError;
        return -1;
    }
    // Set from here too, so the group exists whichever of us runs first.
    setpgid(pid, pid);
    int childError = 0;
    ssize_t count = 0;
    do {
        count = read(errorPipe[0], &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (count == 0) {
        spawnError = 0;
        return pid;
    }
    // The child reported why it could not start the engine (or died before saying), and is reaped here.
    spawnError = count == static_cast<ssize_t>(sizeof childError) ? childError : ECHILD;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace guardian
