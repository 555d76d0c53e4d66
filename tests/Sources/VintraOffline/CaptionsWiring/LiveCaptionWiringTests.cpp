// ctest-label: captions
// Realtime text and its live translation reach the caption drafts and the subtitle window while a
// lecture is captured, with the fake engines of the build tree behind the real guardian.
#include "App/Subtitles/LegacySubtitleCoordinator.h"
#include "App/Subtitles/SubtitlePanel.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "App/Subtitles/SubtitleView.h"
#include "Captions/LiveTranslationCoordinator.h"

#include <gtest/gtest.h>

#include "../App/ShellTestSupport.h"
#include "../Pipeline/PipelineHarness.h"

namespace {

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

struct WiringHarness : WidgetApplication {
    PipelineHarness h;
};

TEST(LiveCaptionWiring, RealtimeTextAndItsTranslationReachTheDraftAndTheWindow) {
    WiringHarness wiring;
    PipelineHarness& h = wiring.h;
    h.makeLiveTranslation = [] {
        return std::make_unique<LiveTranslationCoordinator>(makeSystemModelClock(), inferenceTranslationStreamers());
    };
    auto slot = std::make_shared<AppModel*>(nullptr);
    h.subtitlePanelFactory = [slot](const SubtitlePanelPort::Spec& spec) {
        return std::make_unique<SubtitlePanel>(*slot, spec);
    };
    // One long utterance in real time: the fake speech engine finalises its first 3 s while it goes on,
    // and that final text is translated while the utterance goes on for six seconds more (room for a busy
    // machine).
    h.script->paced = true;
    h.script->microphone = silence(1.0);
    append(h.script->microphone, tone(9.0));
    append(h.script->microphone, silence(1.5));
    AppModel& model = h.start();
    *slot = &model;
    ASSERT_TRUE(h.connect()) << model.engineStatus().toStdString();
    ASSERT_TRUE(runUntil([&] { return !model.realtimeAddress().isEmpty(); }));
    model.toggleSubtitles();
    auto* panel = dynamic_cast<SubtitlePanel*>(model.subtitlePanel());
    ASSERT_NE(panel, nullptr);
    auto* view = qobject_cast<SubtitleView*>(panel->surface()->content());
    ASSERT_NE(view, nullptr);

    // Watched on every change: a draft with both texts, and the window's line for it at that moment.
    bool draftTranslated = false;
    bool windowShowedIt = false;
    QObject::connect(&model.captions(), &LiveCaptions::changed, view, [&] {
        for (const CaptionDraft& draft : model.captions().drafts()) {
            if (draft.source.isEmpty() || draft.translation.isEmpty()) continue;
            draftTranslated = true;
            const std::vector<SubtitleLine>& lines = view->lines();
            for (size_t row = 0; row < lines.size(); ++row) {
                if (lines[row].id != draft.id) continue;
                windowShowedIt = windowShowedIt ||
                                 (lines[row].source == draft.source && lines[row].translation == draft.translation &&
                                  view->list()->rowText(int(row)) == draft.source + u'\n' + draft.translation);
            }
        }
    });
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.listening(); }));
    ASSERT_TRUE(runUntil([&] { return h.records().size() == 1; }, 30000));
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::complete) == 1 && !model.recognitionRunning();
    }, 30000));
    EXPECT_TRUE(draftTranslated);
    EXPECT_TRUE(windowShowedIt);
    // Afterwards the window shows the stored records.
    ASSERT_TRUE(runUntil([&] { return view->lines().size() == 1; }));
    EXPECT_EQ(view->lines()[0].source, h.records()[0].source);
    EXPECT_EQ(view->lines()[0].translation, h.records()[0].translation);
}

}  // namespace
