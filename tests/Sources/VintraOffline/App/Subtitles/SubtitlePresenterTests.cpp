// ctest-label: captions ui
#include <gtest/gtest.h>

#include "App/Subtitles/SubtitlePresenter.h"

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A model whose fake panels each get their presenter as the model builds them, as the real panel does.
struct PresentedPanels {
    PresentedPanels() {
        ensureApplication();
        AppModelEnvironment environment = h.environment();
        SubtitlePanelFactory fake = std::move(environment.subtitlePanelFactory);
        auto slot = std::make_shared<AppModel*>(nullptr);
        environment.subtitlePanelFactory = [this, fake, slot](const SubtitlePanelPort::Spec& spec) {
            std::unique_ptr<SubtitlePanelPort> panel = fake(spec);
            presenters.push_back(std::make_unique<SubtitlePresenter>(*slot, panel.get()));
            return panel;
        };
        h.model = std::make_unique<AppModel>(std::move(environment));
        *slot = h.model.get();
        model = h.model.get();
    }

    ModelHarness h;
    AppModel* model = nullptr;
    std::vector<std::unique_ptr<SubtitlePresenter>> presenters;  // go before the panels
};

TEST(SubtitlePresenter, ShowsAndHidesTheOnePanelWithTheModelsFlag) {
    PresentedPanels p;
    p.model->toggleSubtitles();
    ASSERT_EQ(p.h.panels.size(), 1u);
    FakeSubtitlePanel* panel = p.h.panels[0];
    EXPECT_TRUE(panel->shown);
    EXPECT_TRUE(p.model->subtitleVisible());

    p.model->toggleSubtitles();
    EXPECT_FALSE(panel->shown);
    EXPECT_FALSE(p.model->subtitleVisible());
    p.model->toggleSubtitles();
    EXPECT_EQ(p.h.panels.size(), 1u);
    EXPECT_TRUE(panel->shown);
}

TEST(SubtitlePresenter, EachAppearanceChangeGivesTheEffectiveOpacityAndARepaintWithShadow) {
    PresentedPanels p;
    p.model->toggleSubtitles();
    ASSERT_EQ(p.h.panels.size(), 1u);
    FakeSubtitlePanel* panel = p.h.panels[0];
    const int repaints = panel->repaints;

    p.model->setCaptionBackgroundOpacity(0);
    EXPECT_EQ(panel->opacity, 0.1);
    EXPECT_EQ(panel->repaints, repaints + 1);
    p.model->setCaptionBackgroundOpacity(0.4);
    EXPECT_EQ(panel->opacity, 0.4);
    // A refused value changes nothing, so nothing is repainted.
    p.model->setCaptionFontSize(std::nan(""));
    EXPECT_EQ(panel->repaints, repaints + 2);
    // A stored value that is not finite shows as the default.
    Preferences broken = p.model->preferences();
    broken.captionBackgroundOpacity = std::nan("");
    p.model->setPreferences(broken);
    p.model->refreshCaptionAppearance();
    EXPECT_EQ(panel->opacity, 0.95);
    EXPECT_EQ(panel->repaints, repaints + 3);
}

}  // namespace
