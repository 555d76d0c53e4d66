// ctest-label: ui
// The main window at its minimum size, in every interface language: every status pill shows its whole
// text and every empty state its whole title and detail, on each page and whatever status the pills hold.
#include "App/LiveViewKit.h"
#include "App/MainWindow.h"
#include "App/RootView.h"
#include "Model/AppModel.h"
#include "Model/AppPage.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/StatusPill.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// The part of `widget` that its ancestors up to the window leave visible, in its own coordinates.
QRect visiblePart(const QWidget* widget) {
    QRect visible = widget->rect();
    QPoint offset;
    for (const QWidget* child = widget; child->parentWidget() && !child->isWindow();
         child = child->parentWidget()) {
        offset += child->pos();
        visible &= child->parentWidget()->rect().translated(-offset);
    }
    return visible;
}

bool shownWhole(const QWidget* widget) {
    return visiblePart(widget) == widget->rect();
}

// What keeps a label from showing all of its text, if anything: one line wider than the label, wrapped
// lines taller than it, or an ancestor that cuts it.
std::optional<QString> labelCut(const QLabel* label) {
    if (!shownWhole(label)) return QStringLiteral("cut by its container");
    const QRect room = label->contentsRect();
    const QFontMetrics metrics(label->font());
    const QRect needed =
        label->wordWrap()
            ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text())
            : QRect(0, 0, int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))),
                    metrics.height());
    if (needed.width() <= room.width() && needed.height() <= room.height()) return std::nullopt;
    return QStringLiteral("needs %1x%2 in %3x%4")
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

struct Scene {
    const char* name;
    std::function<void(ModelHarness&, AppModel&)> enter;
};

// Each scene builds on the one before, as a user would get there from a first start.
std::vector<Scene> scenes() {
    return {
        {"live, a new lecture", [](ModelHarness&, AppModel&) {}},
        {"library, the new lecture", [](ModelHarness&, AppModel& m) { m.setPage(AppPage::library); }},
        {"important, nothing marked", [](ModelHarness&, AppModel& m) { m.setPage(AppPage::important); }},
        {"library, no lecture",
         [](ModelHarness& h, AppModel& m) {
             m.setPage(AppPage::library);
             ASSERT_TRUE(await(h, m.deleteLectures({m.library().lectures.front().id})));
         }},
        {"live, no lecture", [](ModelHarness&, AppModel& m) { m.setPage(AppPage::live); }},
        {"live, another new lecture, engine not ready", [](ModelHarness&, AppModel& m) { m.newLecture(); }},
        {"connecting", [](ModelHarness&, AppModel& m) { m.setConnecting(true); }},
        {"engine ready",
         [](ModelHarness&, AppModel& m) {
             m.setConnecting(false);
             m.setEngineReady(true);
         }},
        // The longest text of the top bar's pill, kept for the scenes after.
        {"too little memory",
         [](ModelHarness& h, AppModel& m) {
             h.commerce->memory = (quint64(1) << 34) - 1;
             m.setEngineReady(false);
             m.setEngineReady(true);
         }},
        {"live preview ready",
         [](ModelHarness&, AppModel& m) {
             m.setListening(true);
             m.setRealtimeStatus(t("speech.ready"));
         }},
        {"live preview receiving",
         [](ModelHarness&, AppModel& m) { m.setRealtimeStatus(t("ui.eca59f325f1b7725")); }},
        {"live preview off",
         [](ModelHarness&, AppModel& m) { m.setRealtimeStatus(t("ui.8e7cd0980c4d1a76")); }},
        {"live preview lost", [](ModelHarness&, AppModel& m) { m.setRealtimeStatus(t("speech.lost")); }},
        // A start that failed, as the model tells it, with the longest reason the speech engine gives.
        {"live preview failed",
         [](ModelHarness&, AppModel& m) {
             m.setRealtimeStatus(t("speech.unavailable"));
             m.setRealtimeNotice(L10n::t(QStringLiteral("speech.failed"), t("engine.guardianMissing")));
         }},
        // Stopping brings the sidebar back while the live status still shows: the narrowest header.
        {"live preview failed, stopping", [](ModelHarness&, AppModel& m) { m.setStopping(true); }},
        {"demonstration",
         [](ModelHarness&, AppModel& m) {
             m.setStopping(false);
             m.setListening(false);
             m.addDemo();
             m.toggleDemoCaptions();
         }},
    };
}

class MainWindowTextFit : public ::testing::TestWithParam<InterfaceLanguage> {
  protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override {
        model = &harness.start();
        model->setInterfaceLanguage(GetParam());
        ASSERT_NE(t("speech.ready"), QStringLiteral("speech.ready")) << "the interface texts are missing";
        window = std::make_unique<MainWindow>(model, nullptr, ShellHooks{}, nullptr, false);
        window->show();
        window->resize(window->minimumSizeHint());
        settle();
        ASSERT_EQ(window->rootView()->size(), QSize(RootView::kMinimumWidth, RootView::kMinimumHeight));
    }
    void TearDown() override { window.reset(); }

    static void settle() {
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    }

    // Counts what it checked, so that a scene whose widgets never showed cannot pass unseen.
    int expectWholeTexts() {
        int checked = 0;
        for (const StatusPill* pill : window->findChildren<StatusPill*>()) {
            if (!pill->isVisibleTo(window.get())) continue;
            ++checked;
            // The room beside the dot and the padding, which an empty pill measures.
            const int room = pill->width() - StatusPill(QString(), false).sizeHint().width();
            EXPECT_LE(QFontMetricsF(pill->font()).horizontalAdvance(pill->text()), room)
                << pill->objectName().toStdString() << ": " << pill->text().toStdString();
            EXPECT_TRUE(shownWhole(pill)) << pill->objectName().toStdString() << " is cut by its container";
        }
        // The live page's footer line carries the preview's notices, such as why it failed.
        if (const auto* footer = window->findChild<ElidedLabel*>(QStringLiteral("live-transcript.footer"));
            footer && footer->isVisibleTo(window.get())) {
            ++checked;
            EXPECT_EQ(footer->text(), footer->fullText());
            EXPECT_TRUE(shownWhole(footer)) << "the live footer is cut by its container";
        }
        for (const EmptyState* empty : window->findChildren<EmptyState*>()) {
            if (!empty->isVisibleTo(window.get())) continue;
            for (const QLabel* label : empty->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(window.get()) || label->text().isEmpty()) continue;
                ++checked;
                const std::optional<QString> cut = labelCut(label);
                EXPECT_FALSE(cut.has_value())
                    << empty->objectName().toStdString() << " \"" << label->text().toStdString()
                    << "\": " << cut.value_or(QString()).toStdString();
            }
        }
        return checked;
    }

    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
};

TEST_P(MainWindowTextFit, StatusPillsAndEmptyStatesShowTheirWholeTexts) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        scene.enter(harness, *model);
        settle();
        EXPECT_EQ(window->rootView()->width(), RootView::kMinimumWidth) << "the window grew";
        EXPECT_GE(expectWholeTexts(), 2) << "a pill and an empty state, or two pills";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowTextFit, ::testing::ValuesIn(L10n::supportedLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
