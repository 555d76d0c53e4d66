// ctest-label: ui
// The top bar's update and account buttons over the service and update models.
#include "App/RootView.h"
#include "App/TopBar.h"
#include "Model/AppModel.h"
#include "ViewKit/SymbolSet.h"
#include "ZuvuruvUdar/L10n.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"
#include "ShellTestSupport.h"

namespace {

struct Bar : RootViewFixture {
    Bar() {
        startModel();
        showView();
        top = view->topBar();
    }
    TopBar* top = nullptr;
};

TEST(TopBarButtons, TheUpdateButtonOnlyWhileOneIsAvailableAndItOpensTheUpdatesTab) {
    Bar b;
    using State = UpdateDisplay::State;
    for (State state : {State::unchecked, State::notPublished, State::upToDate, State::available}) {
        b.harness.updates->setDisplay(state);
        Bar::settle();
        EXPECT_EQ(b.top->updateButton()->isVisible(), state == State::available) << int(state);
    }
    EXPECT_TRUE(SymbolSet::knownNames().contains(b.top->updateButton()->property("symbol").toString()));
    b.model->setSettingsTab(1);
    b.top->updateButton()->click();
    EXPECT_EQ(b.model->settingsTab(), 2);
    EXPECT_TRUE(b.model->showSettings());
    b.harness.updates->setDisplay(State::upToDate);
    Bar::settle();
    EXPECT_FALSE(b.top->updateButton()->isVisible());
}

TEST(TopBarButtons, TheAccountButtonShowsTheUserNameWithinItsWidth) {
    Bar b;
    QPushButton* account = b.top->accountButton();
    EXPECT_EQ(account->property("textKey").toString(), "ui.833a565ea44d9b1e");
    EXPECT_EQ(account->property("symbol").toString(), "person.crop.circle");

    b.harness.commerce->setAccount(AccountIdentity{"u1", QString(300, u'W'), {}, {}});
    Bar::settle();
    EXPECT_EQ(account->property("symbol").toString(), "person.crop.circle.fill");
    EXPECT_LE(account->width(), TopBar::kAccountMaximumWidth);
    EXPECT_TRUE(account->text().endsWith(QChar(0x2026))) << "cut to one line";

    b.harness.commerce->setAccount(AccountIdentity{"u1", QStringLiteral("<b>x</b>"), {}, {}});
    Bar::settle();
    EXPECT_EQ(account->text(), QStringLiteral("<b>x</b>"));

    // An empty user name shows an empty label beside the filled symbol.
    b.harness.commerce->setAccount(AccountIdentity{"u1", QString(), {}, {}});
    Bar::settle();
    EXPECT_TRUE(account->text().isEmpty());
    EXPECT_EQ(account->property("symbol").toString(), "person.crop.circle.fill");

    b.harness.commerce->setAccount(std::nullopt);
    Bar::settle();
    EXPECT_EQ(account->text(), L10n::t(QStringLiteral("ui.833a565ea44d9b1e")));
}

}  // namespace
