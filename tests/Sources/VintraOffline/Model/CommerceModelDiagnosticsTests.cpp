// ctest-label: diagnostics
// The service model's encrypted log: kept in the data directory under the public key, holding the
// start of the run, every service call and the application's capture events; none without a usable key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include <mutex>

#include "CommerceModelHarness.h"
#include "ModelFakes.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "commerce/DiagnosticTestKey.h"

namespace {

struct LoggedEvent {
    QString event;
    QString operation;
    QString requestID;
};

unsigned modeBits(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Every record of the log in `directory`, in file and line order, opened with the service's key. A line
// that does not open fails the test.
std::vector<LoggedEvent> loggedEvents(const QString& directory) {
    std::vector<LoggedEvent> events;
    for (const QString& name : QDir(directory).entryList({QStringLiteral("*.clog")}, QDir::Files, QDir::Name)) {
        QFile file(QDir(directory).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const auto opened = DiagnosticTestKey::open(line);
            EXPECT_TRUE(opened) << "a line of " << name.toStdString() << " does not open";
            if (!opened) continue;
            const JSONObject record = JSONObject::decode(opened->plaintext);
            const auto fields = record.value(QStringLiteral("fields"))->object();
            const JSONValue* id = fields ? fields->value(QStringLiteral("requestID")) : nullptr;
            events.push_back({record.value(QStringLiteral("event"))->text().value_or(QString()),
                              fields ? fields->value(QStringLiteral("operation"))->text().value_or(QString()) : QString(),
                              id ? id->text().value_or(QString()) : QString()});
        }
    }
    return events;
}

bool logged(const QString& directory, const QString& event) {
    for (const LoggedEvent& entry : loggedEvents(directory))
        if (entry.event == event) return true;
    return false;
}

// A capture that keeps its event sink and finishes when stopped.
class FinishingCapture final : public CapturePort {
  public:
    void start(AudioSource, SegmenterConfig, Sink sink, std::shared_ptr<ClassroomRecordingWriter>) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sink_ = std::move(sink);
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_) sink_(AudioCaptureEvent{AudioCaptureEvent::Finished{}});
    }

  private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace

TEST(CommerceModelDiagnosticsTest, TheLogStartsWithTheRunAndHoldsARequestAndResponsePerServiceCall) {
    CommerceModelHarness h;
    CommerceModel& model = h.make({.diagnosticsKey = DiagnosticTestKey::publicPem()});
    const QString directory = h.data.filePath(QStringLiteral("Diagnostics"));
    ASSERT_TRUE(spinUntil([&] { return logged(directory, QStringLiteral("app_start")); }));
    EXPECT_EQ(loggedEvents(directory).front().event, QStringLiteral("app_start"));
    EXPECT_EQ(modeBits(directory), 0700u);
    for (const QString& name : QDir(directory).entryList({QStringLiteral("*.clog")}, QDir::Files))
        EXPECT_EQ(modeBits(QDir(directory).filePath(name)), 0600u) << name.toStdString();

    h.signIn();
    ASSERT_TRUE(model.account());
    ASSERT_TRUE(spinUntil([&] {
        int responses = 0;
        for (const LoggedEvent& entry : loggedEvents(directory))
            responses += entry.event == QStringLiteral("service_response") && entry.operation == QStringLiteral("/VuriroDove/login");
        return responses == 1;
    }));
    // Each request is answered under its own id, the catalogue refresh of the construction included.
    const auto events = loggedEvents(directory);
    std::vector<LoggedEvent> requests, responses;
    for (const LoggedEvent& entry : events) {
        if (entry.event == QStringLiteral("service_request")) requests.push_back(entry);
        if (entry.event == QStringLiteral("service_response")) responses.push_back(entry);
    }
    ASSERT_GE(requests.size(), 2u);
    ASSERT_EQ(requests.size(), responses.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].requestID.isEmpty());
        EXPECT_EQ(requests[i].requestID, responses[i].requestID);
        EXPECT_EQ(requests[i].operation, responses[i].operation);
    }
    h.shutDown();
}

TEST(CommerceModelDiagnosticsTest, WithoutAUsableKeyTheModelRunsWithoutALog) {
    struct Case {
        const char* name;
        QString pem;
    };
    const std::vector<Case> cases = {
        {"empty", QString()},
        {"not a key", QStringLiteral("-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n")},
        {"too small a key", DiagnosticTestKey::freshPublicPem(2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommerceModelHarness h;
        CommerceModel& model = h.make({.diagnosticsKey = c.pem});
        model.recordEvent(QStringLiteral("capture_started"));
        h.signIn();
        EXPECT_TRUE(model.account());
        EXPECT_FALSE(QFileInfo::exists(h.data.filePath(QStringLiteral("Diagnostics"))));
        h.shutDown();
    }
}

TEST(CommerceModelDiagnosticsTest, TheApplicationsCaptureEventsReachTheLog) {
    CommerceModelHarness service;
    ModelHarness h;
    AppModelEnvironment environment = h.environment();
    environment.capture = std::make_unique<FinishingCapture>();
    CommerceModel* commerce = nullptr;
    // Service access on, as in a normal run (the harness's directory override would turn it off).
    environment.makeCommerce = [&](const QString& directory, bool) -> std::unique_ptr<CommercePort> {
        CommerceModelOptions options;
        options.diagnosticsKey = DiagnosticTestKey::publicPem();
        auto owned = service.makeIn(directory, options);
        commerce = owned.get();
        return owned;
    };
    h.model = std::make_unique<AppModel>(std::move(environment));
    AppModel& model = *h.model;
    ASSERT_TRUE(commerce);
    const QString directory = h.file(QStringLiteral("Diagnostics"));

    model.toggleCapture();
    h.waitFor([&] { return model.listening(); });
    model.toggleCapture();
    h.waitFor([&] { return !model.listening(); });
    h.waitFor([&] { return logged(directory, QStringLiteral("capture_stopped")); });
    QStringList names;
    for (const LoggedEvent& entry : loggedEvents(directory))
        if (entry.event.startsWith(QStringLiteral("capture_")) || entry.event == QStringLiteral("app_start"))
            names << entry.event;
    EXPECT_EQ(names, (QStringList{QStringLiteral("app_start"), QStringLiteral("capture_started"),
                                  QStringLiteral("capture_stopped")}));
}
