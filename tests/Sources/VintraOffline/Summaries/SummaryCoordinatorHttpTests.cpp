// ctest-label: summaries
// The summary coordinator against the fake inference runtime, started through its guardian, on the system
// clock: real requests through the HTTP client, real replies and refusals.

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Services/AppError.h"
#include "Services/BackendProcess.h"
#include "Services/SummaryRuntimeError.h"
#include "Summaries/SummaryCoordinator.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/SummaryPlan.h"
#include "engines/EngineTestSupport.h"
#include "engines/FakeInferenceRuntime.h"

namespace {

using namespace std::chrono_literals;

// Three chunks of plain sentences.
Lecture threeChunkLecture() {
    Lecture lecture = Lecture::create(QStringLiteral("Markets"));
    for (int r = 0; r < 6; ++r) {
        QString text;
        while (text.size() < 3000) text += QStringLiteral("Prices move toward the point where supply meets demand %1. ").arg(r);
        lecture.records.append(Transcript::create(text, QString(), r * 2.0, 2));
    }
    return lecture;
}

// A local peer that answers every request, once its body has arrived, with the same JSON reply.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(QByteArray body) {
        answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, request] {
                *request += socket->readAll();
                const qsizetype headerEnd = request->indexOf("\r\n\r\n");
                if (headerEnd < 0) return;
                const QByteArray lower = request->left(headerEnd).toLower();
                const qsizetype at = lower.indexOf("content-length:");
                const qsizetype length =
                    at < 0 ? 0 : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                if (request->size() < headerEnd + 4 + length) return;
                socket->write(answer_);
                socket->flush();
                socket->disconnectFromHost();
            });
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  private:
    QTcpServer server_;
    QByteArray answer_;
};

struct JobRun {
    std::vector<SummaryCompletion> reports;
    std::vector<SummaryResult> saved;
};

std::unique_ptr<SummaryCoordinator> coordinatorFor(const QString& address, JobRun& run) {
    auto coordinator = std::make_unique<SummaryCoordinator>(std::shared_ptr<ModelClock>(makeSystemModelClock()));
    SummaryJobsPort::Hooks hooks;
    hooks.canRun = [] { return true; };
    hooks.client = [address] { return std::variant<QString, HookFailure>(address); };
    hooks.saveResult = [&run](Lecture, SummaryResult result) -> QCoro::Task<HookOutcome> {
        run.saved.push_back(std::move(result));
        co_return std::nullopt;
    };
    hooks.completed = [&run](SummaryCompletion completion) { run.reports.push_back(std::move(completion)); };
    coordinator->setHooks(std::move(hooks));
    return coordinator;
}

class SummaryHttpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        engineTestApplication("SummaryCoordinatorHttpTests");
        ASSERT_TRUE(L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization")));
    }
};

TEST_F(SummaryHttpTest, AThreeChunkLectureIsSummarisedEndToEnd) {
    FakeRuntime runtime({});
    ASSERT_TRUE(runtime.healthy());
    JobRun run;
    auto coordinator = coordinatorFor(runtime.address(), run);
    const Lecture lecture = threeChunkLecture();
    ASSERT_EQ(SummaryPlan::split(SummaryPlan::transcript(lecture), 10000, 2000).size(), 3);
    ASSERT_TRUE(coordinator->submit(lecture));
    ASSERT_TRUE(runUntil([&] { return !run.reports.empty(); }));
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_FALSE(run.reports[0].error) << run.reports[0].error.value_or(QString()).toStdString();
    EXPECT_EQ(run.reports[0].title, QStringLiteral("Markets"));
    ASSERT_EQ(run.saved.size(), 1u);
    EXPECT_FALSE(run.saved[0].sourceSummary.overview.isEmpty());
    EXPECT_TRUE(coordinator->states().empty());
}

TEST_F(SummaryHttpTest, AResourcesLowRefusalFailsTheJobWithItsText) {
    FakeRuntime runtime({QStringLiteral("--detail"), QStringLiteral("SUMMARY_RESOURCES_LOW")});
    ASSERT_TRUE(runtime.healthy());
    JobRun run;
    auto coordinator = coordinatorFor(runtime.address(), run);
    const Lecture lecture = threeChunkLecture();
    ASSERT_TRUE(coordinator->submit(lecture));
    ASSERT_TRUE(runUntil([&] { return !run.reports.empty(); }));
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].error, ModelDisplayPrivacy::error(SummaryRuntimeError(SummaryRuntimeError::Case::resourcesLow)));
    EXPECT_EQ(coordinator->state(lecture.id)->phase, SummaryJobPhase::failed());
    EXPECT_TRUE(run.saved.empty());
}

TEST_F(SummaryHttpTest, AFinalReplyWithoutOpenQuestionsFailsWithTheClientsInvalidReplyText) {
    const QByteArray content =
        R"({"overview": "o", "key_points": [], "terms": [], "action_items": []})";
    ScriptedPeer peer("{\"source_summary\": " + content + ", \"translation_summary\": " + content + "}");
    JobRun run;
    auto coordinator = coordinatorFor(peer.address(), run);
    Lecture lecture = Lecture::create(QStringLiteral("Short"));
    lecture.records.append(Transcript::create(QStringLiteral("One short record."), QString(), 0, 2));
    ASSERT_TRUE(coordinator->submit(lecture));
    ASSERT_TRUE(runUntil([&] { return !run.reports.empty(); }));
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].error, ModelDisplayPrivacy::error(AppError(L10n::t(QStringLiteral("inference.invalidReply")))));
    EXPECT_TRUE(run.saved.empty());
}

}  // namespace
