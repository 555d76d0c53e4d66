// ctest-label: engines
// Engine processes end to end: each fake engine started through the real guardian from the build tree,
// spoken to, and stopped with nothing left running; the bounded stop against a helper that ignores its
// lease and TERM; the private process log.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Services/BackendProcess.h"
#include "Services/EngineProcess.h"
#include "Services/EngineProcessRecord.h"
#include "Services/ProcessLog.h"
#include "Services/RealtimeSpeechProcess.h"
#include "engines/EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
    return engineTestApplication("EngineProcessTests");
}

bool alive(pid_t pid) {
    return processStartTime(pid).has_value();
}

int httpGet(QNetworkAccessManager& network, const QString& url, QByteArray* body = nullptr,
            const QByteArray& bearer = {}) {
    QNetworkRequest request{QUrl(url)};
    if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
    request.setTransferTimeout(2000);
    QNetworkReply* reply = network.get(request);
    runUntil([&] { return reply->isFinished(); });
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body) *body = reply->readAll();
    reply->deleteLater();
    return status;
}

class EngineProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(QFileInfo(locator.guardianPath()).isExecutable()) << "build the guardian first";
    }

    QTemporaryDir data;
    RuntimeLocator locator{bundleDirectory()};
};

TEST_F(EngineProcessTest, FakeInferenceRuntimeStartsAnswersAndStopsWithNothingLeft) {
    BackendProcess backend(locator, data.path());
    EXPECT_EQ(backend.process(), nullptr);
    BackendLaunch launch;
    launch.modelPath = data.path() + "/model.gguf";
    launch.extraArguments = {"--fake"};
    QString address = backend.start(launch);
    ASSERT_TRUE(address.startsWith("http://127.0.0.1:"));
    ASSERT_TRUE(backend.ownsRunningProcess());

    QNetworkAccessManager network;
    QByteArray body;
    ASSERT_TRUE(runUntil([&] { return httpGet(network, address + "/health", &body) == 200; }));
    EXPECT_EQ(body, R"({"status":"ok"})");

    auto record = EngineProcessRecord::read(data.path() + "/EngineProcesses", "inference");
    ASSERT_TRUE(runUntil([&] {
        record = EngineProcessRecord::read(data.path() + "/EngineProcesses", "inference");
        return record && record->state == EngineProcessRecord::State::running;
    }));
    pid_t engine = record->enginePid;
    pid_t guardian = *backend.process()->process();
    EXPECT_TRUE(record->identifiesLiveEngine());

    bool stopped = false;
    backend.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(backend.ownsRunningProcess());
    EXPECT_FALSE(alive(engine));
    EXPECT_FALSE(alive(guardian));
    ASSERT_TRUE(backend.process()->lastExitStatus());
    EXPECT_TRUE(WIFEXITED(*backend.process()->lastExitStatus()));
    EXPECT_EQ(WEXITSTATUS(*backend.process()->lastExitStatus()), 0);

    QFile log(data.path() + "/engine.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray text = log.readAll();
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("[EngineGuardian] stopping: lease closed"));
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("inference-engine: listening"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(log.fileName()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(EngineProcessTest, FakeSpeechEngineBecomesReadyWithItsKeyOnlyInTheEnvironment) {
    RealtimeSpeechProcess speech(locator, data.path(), {}, {50ms, 20000ms, 2000ms});
    SpeechLaunch launch;
    launch.modelPath = data.path() + "/realtime.gguf";
    launch.extraArguments = {"--fake", "--ready-delay-ms", "300"};
    std::optional<RealtimeEndpoint> endpoint;
    QString error = "pending";
    speech.start(launch, [&](std::optional<RealtimeEndpoint> result, QString key) {
        endpoint = std::move(result);
        error = key;
    });
    EXPECT_TRUE(speech.isStarting());
    ASSERT_TRUE(runUntil([&] { return error != "pending"; }));
    ASSERT_TRUE(endpoint) << error.toStdString();
    EXPECT_FALSE(speech.isStarting());
    EXPECT_EQ(endpoint->key.size(), 64);

    // The engine may answer before its guardian has recorded it as running.
    std::optional<EngineProcessRecord> record;
    ASSERT_TRUE(runUntil([&] {
        record = EngineProcessRecord::read(data.path() + "/EngineProcesses", "speech");
        return record && record->state == EngineProcessRecord::State::running;
    }));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(record->enginePid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cmdline.readAll().contains(endpoint->key)) << "the key never appears on a command line";

    QNetworkAccessManager network;
    QString http = QString(endpoint->address).replace("ws://", "http://");
    EXPECT_EQ(httpGet(network, http + "/ready", nullptr, endpoint->key), 200);
    EXPECT_EQ(httpGet(network, http + "/ready", nullptr, QByteArray(64, '0')), 401);

    bool stopped = false;
    speech.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(alive(record->enginePid));
    QFile log(data.path() + "/realtime.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains(endpoint->key));
}

TEST_F(EngineProcessTest, SpeechStartFailsEarlyWhenTheGuardianExits) {
    RealtimeSpeechProcess speech(locator, data.path(), {}, {50ms, 20000ms, 2000ms});
    SpeechLaunch launch;
    launch.modelPath = data.path() + "/realtime.gguf";  // no --fake and no such file: the load fails, the engine exits 1
    QString error = "pending";
    std::optional<RealtimeEndpoint> endpoint;
    speech.start(launch, [&](std::optional<RealtimeEndpoint> result, QString key) {
        endpoint = std::move(result);
        error = key;
    });
    ASSERT_TRUE(runUntil([&] { return error != "pending"; }));
    EXPECT_FALSE(endpoint);
    EXPECT_EQ(error, "engine.exitedEarly");
    EXPECT_FALSE(speech.ownsRunningProcess());
}

TEST_F(EngineProcessTest, SpeechStartGivesUpAtItsDeadlineAndStopsTheEngine) {
    RealtimeSpeechProcess speech(locator, data.path(), {}, {20ms, 300ms, 200ms});
    SpeechLaunch launch;
    launch.modelPath = data.path() + "/realtime.gguf";
    launch.extraArguments = {"--fake", "--ready-delay-ms", "600000"};
    QString error = "pending";
    speech.start(launch, [&](std::optional<RealtimeEndpoint>, QString key) { error = key; });
    ASSERT_TRUE(runUntil([&] { return error != "pending"; }));
    EXPECT_EQ(error, "engine.notReady");
    EXPECT_TRUE(runUntil([&] { return !speech.ownsRunningProcess(); }));
}

// A helper that ignores both its lease and TERM is killed after the two bounded waits.
TEST_F(EngineProcessTest, StopEscalatesAgainstAHelperThatIgnoresLeaseAndTerm) {
    QString stubborn = testsDirectory() + "/guardian-dummy-engine";
    ASSERT_TRUE(QFileInfo(stubborn).isExecutable());
    EngineProcess process({stubborn, data.path() + "/EngineProcesses", {100ms, 100ms}});
    EngineLaunch launch;
    launch.role = "inference";
    launch.executable = "/bin/true";
    launch.arguments = {"--ignore-term", "--pidfile", data.path() + "/pid"};
    launch.logPath = data.path() + "/engine.log";
    process.start(launch);
    ASSERT_TRUE(runUntil([&] { return QFile::exists(data.path() + "/pid"); }));
    pid_t pid = *process.process();
    int exitedStatus = -1;
    QObject::connect(&process, &EngineProcess::exited, [&](int status) { exitedStatus = status; });
    bool stopped = false;
    process.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_TRUE(WIFSIGNALED(exitedStatus) && WTERMSIG(exitedStatus) == SIGKILL);
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(process.isRunning());
}

// A guardian that cannot react (stopped) is killed after both waits, and the engine its record still
// identifies is killed with its whole group: the stop completes only once none of it runs.
TEST_F(EngineProcessTest, EscalationKillsTheEngineTheRecordIdentifies) {
    QString engineProgram = testsDirectory() + "/guardian-dummy-engine";
    EngineProcess process({locator.guardianPath(), data.path() + "/EngineProcesses", {100ms, 100ms}});
    EngineLaunch launch;
    launch.role = "speech";
    launch.executable = engineProgram;
    launch.arguments = {"--grandchildren", "50", "--pidfile", data.path() + "/pid"};
    launch.logPath = data.path() + "/realtime.log";
    process.start(launch);
    ASSERT_TRUE(runUntil([&] { return QFile::exists(data.path() + "/pid"); }));
    auto record = EngineProcessRecord::read(data.path() + "/EngineProcesses", "speech");
    ASSERT_TRUE(runUntil([&] {
        record = EngineProcessRecord::read(data.path() + "/EngineProcesses", "speech");
        return record && record->state == EngineProcessRecord::State::running;
    }));
    QFile pidFile(data.path() + "/pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    QList<QByteArray> pids = pidFile.readAll().trimmed().split(' ');
    ASSERT_EQ(pids.size(), 52);
    pid_t guardian = *process.process();
    ::kill(guardian, SIGSTOP);
    bool stopped = false;
    process.stop([&] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_TRUE(WIFSIGNALED(*process.lastExitStatus()));
    // Orphans are reaped by whoever adopts them; "gone" means no live process, a zombie at most.
    int running = 0;
    for (const QByteArray& pid : pids) running += alive(pid.toInt()) ? 1 : 0;
    EXPECT_EQ(running, 0) << "members of the engine's group outlived the stop";
}

// Destroying a process object that still runs stops it with the same bounded steps.
TEST_F(EngineProcessTest, DestructionStopsWhatIsStillRunning) {
    auto process = std::make_unique<EngineProcess>(
        EngineProcess::Setup{locator.guardianPath(), data.path() + "/EngineProcesses", {}});
    EngineLaunch launch;
    launch.role = "inference";
    launch.executable = testsDirectory() + "/guardian-dummy-engine";
    launch.arguments = {"--pidfile", data.path() + "/pid"};
    launch.logPath = data.path() + "/engine.log";
    process->start(launch);
    ASSERT_TRUE(runUntil([&] { return QFile::exists(data.path() + "/pid"); }));
    QFile pidFile(data.path() + "/pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    pid_t engine = pidFile.readAll().split(' ').value(0).toInt();
    pid_t guardian = *process->process();
    process.reset();
    EXPECT_FALSE(alive(guardian));
    EXPECT_TRUE(runUntil([&] { return !alive(engine); }));
}

TEST_F(EngineProcessTest, StartFailuresCarryTheirKeys) {
    EngineProcess missing({data.path() + "/no-guardian", data.path() + "/EngineProcesses", {}});
    EngineLaunch launch{"inference", "/bin/true", {}, {}, {}, data.path() + "/engine.log"};
    try {
        missing.start(launch);
        FAIL() << "expected a failure";
    } catch (const EngineProcessError& error) {
        EXPECT_EQ(error.key(), "engine.guardianMissing");
    }
    RuntimeLocator empty(data.path());
    BackendProcess backend(empty, data.path());
    try {
        backend.start({});
        FAIL() << "expected a failure";
    } catch (const EngineProcessError& error) {
        EXPECT_EQ(error.key(), "engine.runtimeMissing");
    }
}

class ProcessLogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QByteArray logThrough(const QByteArray& output) {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        {
            ProcessLog log(path(), fds[0]);
            const char* data = output.constData();
            qsizetype left = output.size();
            while (left > 0) {
                ssize_t written = ::write(fds[1], data, static_cast<size_t>(left));
                if (written <= 0) break;
                data += written;
                left -= written;
            }
            ::close(fds[1]);
            log.waitForEnd();
        }
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QString path() const { return dir.path() + "/engine.log"; }
    QTemporaryDir dir;
};

TEST_F(ProcessLogTest, LinesAreCutRedactedAndOwnerOnly) {
    QByteArray longLine(40000, 'x');
    QByteArray written =
        logThrough("first line\n" + longLine + "\nloaded /home/someone/models/asr.gguf\nlast");
    QList<QByteArray> lines = written.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "first line");
    EXPECT_LE(lines[1].size(), ProcessLog::maxLineBytes);
    EXPECT_FALSE(written.contains("/home/someone")) << written.toStdString();
    EXPECT_TRUE(written.contains("last"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ProcessLogTest, RotatesToDotOneAtTheBound) {
    QByteArray line(1000, 'a');
    line.append('\n');
    QByteArray output;
    for (int i = 0; i < 9 * 1024; ++i) output.append(line);  // about 9 MiB
    logThrough(output);
    EXPECT_TRUE(QFile::exists(path() + ".1"));
    EXPECT_LE(QFileInfo(path() + ".1").size(), ProcessLog::rotateBytes);
    EXPECT_GT(QFileInfo(path()).size(), 0);
}

TEST_F(ProcessLogTest, RefusesALogFileThatIsASymbolicLink) {
    QString target = dir.path() + "/elsewhere";
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, path()));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    {
        ProcessLog log(path(), fds[0]);
        ASSERT_EQ(::write(fds[1], "secret line\n", 12), 12);
        ::close(fds[1]);
        log.waitForEnd();
    }
    EXPECT_EQ(QFileInfo(target).size(), 0) << "nothing is written through a link";
}

}  // namespace
