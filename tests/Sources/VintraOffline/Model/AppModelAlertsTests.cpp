// ctest-label: app-model
#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

SummaryCompletion completion(const QString& title, std::optional<QString> error = std::nullopt) {
    return SummaryCompletion{QUuid::createUuid(), QUuid::createUuid(), title, std::move(error)};
}

TEST(AppModelAlerts, AnErrorComesFirstThenCompletionsOneByOneWithACoolDown) {
    ModelHarness h;
    AppModel& model = h.start();
    h.jobs->hooks.completed(completion(QStringLiteral("Week 1")));
    h.jobs->hooks.completed(completion(QStringLiteral("Week 2"), QStringLiteral("engine busy")));
    model.setErrorMessage(QStringLiteral("boom"));

    EXPECT_TRUE(model.appAlertPresented());
    EXPECT_EQ(model.appAlertTitle(), QStringLiteral("VintraOffline"));
    EXPECT_EQ(model.appAlertMessage(), QStringLiteral("boom"));

    model.dismissAppAlert();
    EXPECT_FALSE(model.appAlertPresented());
    model.dismissAppAlert();  // ignored during the cool-down
    EXPECT_EQ(model.summaryCompletions().size(), 2);
    h.clock->advance(0.19);
    EXPECT_FALSE(model.appAlertPresented());
    h.clock->advance(0.01);
    EXPECT_TRUE(model.appAlertPresented());
    EXPECT_EQ(model.appAlertTitle(), L10n::t(QStringLiteral("summary.successTitle")));
    EXPECT_EQ(model.appAlertMessage(),
              L10n::t(QStringLiteral("summary.completed"), QStringLiteral("Week 1")));

    model.dismissAppAlert();
    h.clock->advance(0.2);
    EXPECT_EQ(model.appAlertTitle(), L10n::t(QStringLiteral("summary.failureTitle")));
    EXPECT_EQ(model.appAlertMessage(), L10n::t(QStringLiteral("summary.failed"), QStringLiteral("Week 2"),
                                               QStringLiteral("engine busy")));
    model.dismissAppAlert();
    h.clock->advance(0.2);
    EXPECT_FALSE(model.appAlertPresented());
    EXPECT_EQ(model.appAlertTitle(), QStringLiteral("VintraOffline"));
    EXPECT_TRUE(model.appAlertMessage().isEmpty());
}

TEST(AppModelAlerts, SheetsHoldSummariesBackButNotErrors) {
    ModelHarness h;
    AppModel& model = h.start();
    const std::vector<std::function<void(bool)>> sheets = {
        [&](bool on) { model.setShowSettings(on); }, [&](bool on) { model.setShowAccount(on); },
        [&](bool on) { model.setShowNoteExport(on); }, [&](bool on) { model.setShowRename(on); }};
    h.jobs->hooks.completed(completion(QStringLiteral("Week 1")));
    for (const auto& sheet : sheets) {
        sheet(true);
        EXPECT_FALSE(model.appAlertPresented());
        model.setErrorMessage(QStringLiteral("now"));
        EXPECT_TRUE(model.appAlertPresented());
        model.setErrorMessage(std::nullopt);
        sheet(false);
        EXPECT_TRUE(model.appAlertPresented());
    }
}

TEST(AppModelAlerts, ASettingsLinkOpensOnceAndAnyNewMessageDropsIt) {
    ModelHarness h;
    AppModel& model = h.start();
    const QUrl link(QStringLiteral("settings://privacy"));
    model.setErrorMessage(QStringLiteral("permission"));
    model.setErrorSettingsURL(link);
    model.setErrorMessage(QStringLiteral("permission"));
    EXPECT_FALSE(model.errorSettingsURL().has_value());

    model.setErrorSettingsURL(link);
    model.dismissAppAlert();
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_FALSE(model.errorSettingsURL().has_value());
    EXPECT_EQ(h.openedSettings, std::vector<QUrl>{link});
}

}  // namespace
