// ctest-label: ui
// The models tab: the download card's figures and states over the real service model with a recording
// model installer, and the models list with its clear-cache confirmation.
#include "App/Account/AccountView.h"
#include "App/Account/ModelDownloadCard.h"
#include "App/Account/ModelDownloadFigures.h"
#include "App/Account/ModelsList.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "AccountTestSupport.h"

namespace {

using namespace ModelDownloadFigures;

TEST(ModelFigures, BytesSpeedAndPercentage) {
    EXPECT_EQ(bytes(0), "0.00 MB");
    EXPECT_EQ(bytes(1234567), "1.23 MB");
    EXPECT_EQ(bytes(999999999), "1000.00 MB");
    EXPECT_EQ(bytes(1000000000), "1.00 GB");
    EXPECT_EQ(bytes(-5), "0.00 MB");
    EXPECT_EQ(speed(1.5e6 + 0.3), "1.50 MB/s");
    EXPECT_EQ(speed(0), QString::fromUtf8("\u2014 MB/s"));
    EXPECT_EQ(speed(-1), QString::fromUtf8("\u2014 MB/s"));
    EXPECT_EQ(speed(std::numeric_limits<double>::quiet_NaN()), QString::fromUtf8("\u2014 MB/s"));
    // Beyond int64 the figure is the clamped one, not an undefined cast.
    EXPECT_EQ(speed(1e300), bytes(std::numeric_limits<std::int64_t>::max()) + QStringLiteral("/s"));
    EXPECT_EQ(speed(std::numeric_limits<double>::infinity()), speed(1e300));
    EXPECT_EQ(percentText(250, 1000), "25%");
    EXPECT_DOUBLE_EQ(fraction(250, 1000), 0.25);
    EXPECT_EQ(percentText(1200, 1000), "100%");
    EXPECT_DOUBLE_EQ(fraction(1200, 1000), 1.0);
    EXPECT_EQ(percentText(-10, 1000), "0%");
    EXPECT_DOUBLE_EQ(fraction(-10, 1000), 0.0);
    EXPECT_EQ(percentText(999, 1000), "99%");
    EXPECT_EQ(percentText(5, 0), "0%");
    EXPECT_EQ(percentText(std::numeric_limits<std::int64_t>::max(), 1), "100%");
}

TEST(ModelFigures, ModelsDownloadedTable) {
    struct Case {
        bool ready;
        std::int64_t received;
        std::int64_t total;
        bool downloaded;
    };
    const Case cases[] = {
        {true, 0, 0, true},    {false, 0, 0, false},   {false, 50, 0, false},
        {false, 99, 100, false}, {false, 100, 100, true}, {false, 120, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ready << " " << c.received << "/" << c.total);
        EXPECT_EQ(modelsDownloaded(c.ready, ModelInstallProgress{{}, c.received, c.total, 0}), c.downloaded);
    }
}

struct CardFixture : AccountFixture {
    CardFixture() {
        view = std::make_unique<AccountView>(model, 1, clock);
        view->show();
        settle();
    }
    ModelDownloadCard* card() const { return view->downloadCard(); }
    // A preparation that reports `reported` and then waits (`hold`) or ends, failing with `failure`.
    void prepare(ModelInstallProgress reported, bool hold, std::exception_ptr failure = nullptr) {
        harness.installer->progressValues = {reported};
        harness.installer->prepareFailure = failure;
        harness.installer->holdNext();
        model->prepareModels();
        ASSERT_TRUE(spinUntil([&] { return harness.installer->holding() && model->progress() == reported; }));
        settle();
        if (hold) return;
        harness.installer->release();
        settled();
    }
    std::unique_ptr<AccountView> view;
};

struct Expected {
    const char* title;
    bool check;
    bool section;
    const char* button;
    const char* symbol;
};

void expectCard(ModelDownloadCard* card, const Expected& e) {
    EXPECT_EQ(keyOf(card->title()), e.title);
    EXPECT_EQ(card->checkMark()->isVisible(), e.check);
    EXPECT_EQ(card->bar()->isVisible(), e.section);
    EXPECT_EQ(card->step()->isVisible(), e.section);
    EXPECT_EQ(keyOf(card->actionButton()), e.button);
    EXPECT_EQ(card->actionButton()->property("symbol").toString(), e.symbol);
}

TEST(ModelCard, TheFiveSituationsOfThePreparation) {
    const std::exception_ptr failure = std::make_exception_ptr(CommerceError::message(QStringLiteral("refused")));
    {
        SCOPED_TRACE("nothing fetched yet");
        CardFixture c;
        expectCard(c.card(), {"ui.335a9cfee71044f9", false, false, "ui.d4b28c35720e327b", "arrow.down.circle"});
        EXPECT_TRUE(c.card()->actionButton()->isEnabled());
    }
    {
        SCOPED_TRACE("running");
        CardFixture c;
        c.prepare({QStringLiteral("Downloading"), 250, 1000, 1.5e6}, true);
        expectCard(c.card(), {"ui.12ad61e363670f57", false, true, "ui.75f853d938c75c2d", "pause.fill"});
        EXPECT_TRUE(c.card()->figures()->isVisible());
        EXPECT_EQ(c.card()->bar()->value(), 250);
        EXPECT_EQ(c.card()->bytesText()->text(), "0.00 MB / 0.00 MB");
        EXPECT_EQ(c.card()->speedText()->text(), "1.50 MB/s");
        EXPECT_EQ(c.card()->percentText()->text(), "25%");
        // Busy with the download, the button still cancels it.
        EXPECT_TRUE(c.card()->actionButton()->isEnabled());
        c.card()->actionButton()->click();
        c.settled();
        EXPECT_FALSE(c.model->downloading());
        EXPECT_EQ(c.model->message(), keyText("ui.067361a055fb1792"));
        SCOPED_TRACE("cancelled before all bytes arrived");
        expectCard(c.card(), {"ui.335a9cfee71044f9", false, true, "ui.d4b28c35720e327b", "arrow.down.circle"});
        EXPECT_EQ(c.card()->percentText()->text(), "25%");
    }
    {
        SCOPED_TRACE("ended with every byte but not ready");
        CardFixture c;
        c.prepare({QStringLiteral("Verifying"), 1000, 1000, 0}, false, failure);
        ASSERT_TRUE(c.model->error());
        expectCard(c.card(), {"ui.335a9cfee71044f9", false, true, "ui.89cee9ed5c1b4863", "gearshape"});
        EXPECT_EQ(c.card()->speedText()->text(), QString::fromUtf8("\u2014 MB/s"));
    }
    {
        SCOPED_TRACE("ready");
        CardFixture c;
        c.prepare({QStringLiteral("Installed"), 2000000000, 2000000000, 0}, false);
        ASSERT_TRUE(c.model->modelsReady());
        expectCard(c.card(), {"ui.d09ad9d6afa2eca6", true, true, "ui.89cee9ed5c1b4863", "gearshape"});
        EXPECT_EQ(c.card()->bytesText()->text(), "2.00 GB / 2.00 GB");
        EXPECT_EQ(c.card()->percentText()->text(), "100%");
        // Another operation running disables it.
        c.harness.server.hold("/VuriroDove/login", 1);
        c.model->login(c.harness.input(), QString::fromLatin1(CommerceModelHarness::password));
        ASSERT_TRUE(spinUntil([&] { return c.harness.server.held("/VuriroDove/login") == 1; }));
        AccountFixture::settle();
        EXPECT_FALSE(c.card()->actionButton()->isEnabled());
        c.harness.server.release("/VuriroDove/login");
        c.settled();
    }
}

TEST(ModelCard, AnUnknownTotalShowsAnEmptyBarAndTheStepWithoutFigures) {
    CardFixture c;
    c.prepare({QStringLiteral("Qwen qwen2.5-7b.gguf at /models/x"), 0, 0, 0}, true);
    EXPECT_TRUE(c.card()->bar()->isVisible());
    EXPECT_EQ(c.card()->bar()->value(), 0);
    EXPECT_TRUE(c.card()->step()->isVisible());
    EXPECT_FALSE(c.card()->figures()->isVisible());
    // The step is shown redacted.
    EXPECT_FALSE(c.card()->step()->text().contains(QStringLiteral("qwen"), Qt::CaseInsensitive));
    EXPECT_FALSE(c.card()->step()->text().contains(QStringLiteral("/models")));
    c.model->cancel();
    c.settled();
}

TEST(ModelsList, TheSameThreeRowsAndAConfirmedClearing) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready);
        CardFixture c;
        if (ready) c.prepare({QStringLiteral("Installed"), 10, 10, 0}, false);
        ASSERT_EQ(c.model->modelsReady(), ready);
        ModelsList* list = c.view->modelsList();
        ASSERT_NE(list, nullptr);
        const auto rows = list->findChildren<QWidget*>(QStringLiteral("account.models.row"));
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0]->property("symbol").toString(), "waveform");
        EXPECT_EQ(rows[1]->property("symbol").toString(), "text.bubble");
        EXPECT_EQ(rows[2]->property("symbol").toString(), "captions.bubble");
    }
    CardFixture c;
    c.view->modelsList()->clearButton()->click();
    AccountFixture::settle();
    QMessageBox* ask = shownAlert(c.view.get());
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(keyOf(ask), "ui.3ec0565c40e0a238");
    ask->findChild<QPushButton*>(QStringLiteral("account.clearCache.cancel"))->click();
    c.settled();
    EXPECT_FALSE(c.harness.installer->calls.contains(QStringLiteral("clearCache")));
    c.view->modelsList()->clearButton()->click();
    AccountFixture::settle();
    shownAlert(c.view.get())->findChild<QPushButton*>(QStringLiteral("account.clearCache.confirm"))->click();
    c.settled();
    EXPECT_EQ(c.harness.installer->calls.count(QStringLiteral("clearCache")), 1);
    EXPECT_EQ(c.model->message(), keyText("ui.15df8ae62431142d"));
    // Off while an operation runs.
    c.harness.installer->holdNext();
    c.model->prepareModels();
    AccountFixture::settle();
    EXPECT_FALSE(c.view->modelsList()->clearButton()->isEnabled());
    c.model->cancel();
    c.settled();
}

}  // namespace
