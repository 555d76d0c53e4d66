// ctest-label: ui
// The one message box of the main view follows the model's alert while it is open.
#include "App/RootView.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"
#include "ZuvuruvUdar/CanonicalUuid.h"

namespace {

// Made before the model harness, which would otherwise make a plain QCoreApplication.
struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

struct AlertHarness {
    AlertHarness() {
        model = &harness.start();
        view = std::make_unique<RootView>(model, nullptr);
    }
    // The alert follows the model once per event-loop pass.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    QString title() const { return view->alert() ? view->alert()->text() : QStringLiteral("<no alert>"); }
    QString message() const {
        return view->alert() ? view->alert()->informativeText() : QStringLiteral("<no alert>");
    }

    WidgetApplication application;
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<RootView> view;
};

TEST(RootViewAlert, ASecondErrorReplacesTheTextOfTheOpenAlert) {
    AlertHarness h;
    h.model->setErrorMessage(QStringLiteral("The first failure."));
    h.settle();
    QMessageBox* box = h.view->alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(h.message(), QStringLiteral("The first failure."));
    h.model->setErrorMessage(QStringLiteral("The second failure."));
    h.settle();
    EXPECT_EQ(h.view->alert(), box);  // the same box, not a second one on top
    EXPECT_EQ(h.message(), QStringLiteral("The second failure."));
    EXPECT_EQ(h.title(), QStringLiteral("VintraOffline"));
}

TEST(RootViewAlert, AnErrorOverASummaryNoticeShowsTheErrorsTitleAndText) {
    AlertHarness h;
    h.harness.jobs->hooks.completed(SummaryCompletion{freshUuid(), freshUuid(), QStringLiteral("Week 1"), {}});
    h.settle();
    ASSERT_NE(h.view->alert(), nullptr);
    const QString noticeTitle = h.title();
    EXPECT_EQ(noticeTitle, L10n::t(QStringLiteral("summary.successTitle")));
    EXPECT_TRUE(h.message().contains(QStringLiteral("Week 1"))) << h.message().toStdString();

    // The error wins the slot: what the user now reads and dismisses is the error.
    h.model->setErrorMessage(QStringLiteral("The disk is full."));
    h.settle();
    EXPECT_EQ(h.title(), QStringLiteral("VintraOffline"));
    EXPECT_EQ(h.message(), QStringLiteral("The disk is full."));
}

}  // namespace
