#include "Services/EngineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "Services/EngineProcessRecord.h"
#include "Services/ProcessLog.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

extern char** environ;

namespace {

// The environment of the child: ours with the launch's variables set on top.
std::vector<QByteArray> childEnvironment(const std::vector<std::pair<QByteArray, QByteArray>>& overrides) {
    std::vector<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        QByteArray text(*entry);
        QByteArray name = text.left(text.indexOf('='));
        bool replaced = false;
        for (const auto& [key, value] : overrides) replaced = replaced || key == name;
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [key, value] : overrides) entries.push_back(key + '=' + value);
    return entries;
}

// glibc's <sys/pidfd.h> lacks C linkage for C++ callers; the system call itself is all that is needed.
// The descriptor is close-on-exec by definition.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits up to `timeout` for the pidfd to report the exit; true when it did.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

}  // namespace

QString EngineProcessError::errorDescription() const {
    return L10n::t(key_);
}

EngineProcess::EngineProcess(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    phaseTimer_.setSingleShot(true);
    connect(&phaseTimer_, &QTimer::timeout, this, &EngineProcess::onPhaseTimeout);
    connect(&exitPoll_, &QTimer::timeout, this, &EngineProcess::onPidfdReadable);
}

EngineProcess::~EngineProcess() {
    stopSynchronously();
    closeFd(leaseFd_);
    closeFd(pidFd_);
}

QString EngineProcess::stateDirectoryIn(const QString& dataDirectory) {
    const QString stateDirectory = dataDirectory + QStringLiteral("/EngineProcesses");
    try {
        PrivateCommerceFiles::directory(stateDirectory);
    } catch (...) {
        throw EngineProcessError(QStringLiteral("engine.stateDirectoryUnusable"));
    }
    return stateDirectory;
}

void EngineProcess::start(const EngineLaunch& launch) {
    if (pid_) throw EngineProcessError(QStringLiteral("engine.alreadyRunning"));
    QFileInfo guardian(setup_.guardianPath);
    if (!guardian.isFile() || !guardian.isExecutable())
        throw EngineProcessError(QStringLiteral("engine.guardianMissing"));

    int lease[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (::pipe2(lease, O_CLOEXEC) != 0) throw EngineProcessError(QStringLiteral("engine.spawnFailed"));
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(lease[0]);
        ::close(lease[1]);
        throw EngineProcessError(QStringLiteral("engine.spawnFailed"));
    }

    std::vector<QByteArray> arguments = {
        QFile::encodeName(setup_.guardianPath),   "--role",   launch.role.toUtf8(),          "--state-dir",
        QFile::encodeName(setup_.stateDirectory), "--parent", QByteArray::number(::getpid())};
    if (!launch.ownerMarker.isEmpty()) {
        arguments.push_back("--owner-marker");
        arguments.push_back(QFile::encodeName(launch.ownerMarker));
    }
    arguments.push_back("--stop-timeout");
    arguments.push_back("5");
    arguments.push_back("--");
    arguments.push_back(QFile::encodeName(launch.executable));
    for (const QString& argument : launch.arguments) arguments.push_back(argument.toUtf8());
    std::vector<QByteArray> environment = childEnvironment(launch.environment);

    std::vector<char*> argv, envp;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (QByteArray& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lease[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(lease[0]);
    ::close(output[1]);
    if (error != 0) {
        ::close(lease[1]);
        ::close(output[0]);
        throw EngineProcessError(QStringLiteral("engine.spawnFailed"));
    }

    role_ = launch.role;
    pid_ = pid;
    leaseFd_ = lease[1];
    log_ = std::make_unique<ProcessLog>(launch.logPath, output[0]);
    pidFd_ = openPidfd(pid);
    if (pidFd_ >= 0) {
        exitNotifier_ = std::make_unique<QSocketNotifier>(pidFd_, QSocketNotifier::Read);
        connect(exitNotifier_.get(), &QSocketNotifier::activated, this, &EngineProcess::onPidfdReadable);
    } else {
        // Kernels without pidfds: the exit is noticed by polling instead.
        exitPoll_.start(200);
    }
}

void EngineProcess::stop(std::function<void()> done) {
    if (!pid_) {
        if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    if (done) whenStopped_.push_back(std::move(done));
    if (phase_ != Phase::idle) return;
    phase_ = Phase::lease;
    closeFd(leaseFd_);
    phaseTimer_.start(setup_.timeouts.lease);
}

void EngineProcess::onPhaseTimeout() {
    if (!pid_) return;
    if (phase_ == Phase::lease) {
        ::kill(*pid_, SIGTERM);
        phase_ = Phase::terminate;
        phaseTimer_.start(setup_.timeouts.terminate);
        return;
    }
    killGuardianAndEngine();
}

void EngineProcess::killGuardianAndEngine() {
    pid_t pid = *pid_;
    // The guardian can no longer stop its engine; the record tells which group is ours to end. That is done
    // before the guardian dies: its death ends the engine (the parent-death signal), and an engine that is
    // gone can no longer be identified, which would leave the rest of its group running. Stopped, the
    // guardian neither reacts nor reaps, so the engine's pid stays the engine's until the group is gone.
    ::kill(pid, SIGSTOP);
    if (auto record = EngineProcessRecord::read(setup_.stateDirectory, role_)) {
        if (record->guardianPid == pid) record->killIdentifiedEngineGroup();
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped(status);
}

void EngineProcess::onPidfdReadable() {
    if (!pid_) return;
    int status = 0;
    pid_t done = ::waitpid(*pid_, &status, WNOHANG);
    if (done == *pid_) reaped(status);
}

void EngineProcess::reaped(int status) {
    phaseTimer_.stop();
    exitPoll_.stop();
    exitNotifier_.reset();
    closeFd(pidFd_);
    closeFd(leaseFd_);
    pid_.reset();
    lastStatus_ = status;
    phase_ = Phase::idle;
    log_.reset();  // drains what the pipe still holds
    auto callbacks = std::move(whenStopped_);
    whenStopped_.clear();
    emit exited(status);
    for (auto& callback : callbacks) callback();
}

bool EngineProcess::reapWithin(std::chrono::milliseconds timeout) {
    int status = 0;
    if (pidFd_ >= 0) {
        if (waitReadable(pidFd_, timeout) && ::waitpid(*pid_, &status, WNOHANG) == *pid_) {
            reaped(status);
            return true;
        }
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (::waitpid(*pid_, &status, WNOHANG) == *pid_) {
            reaped(status);
            return true;
        }
        ::usleep(20000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void EngineProcess::stopSynchronously() {
    if (!pid_) return;
    phaseTimer_.stop();
    exitPoll_.stop();
    exitNotifier_.reset();
    closeFd(leaseFd_);
    if (reapWithin(setup_.timeouts.lease)) return;
    ::kill(*pid_, SIGTERM);
    if (reapWithin(setup_.timeouts.terminate)) return;
    killGuardianAndEngine();
}
