// ctest-label: ui
// Every screen in every interface language on real widgets, the main window's pages and sheets, the summary
// panel and the subtitle window: no visible text is a catalogue key, which is what a missing text looks
// like, and Arabic lays every window out right to left.
#include "App/MainWindow.h"
#include "App/Settings/SettingsView.h"
#include "App/Subtitles/SubtitlePanel.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "App/Subtitles/SubtitleView.h"
#include "Model/AppModel.h"
#include "Model/AppPage.h"
#include "Model/CommerceModel.h"
#include "Summaries/SummaryCoordinator.h"
#include "ViewKit/QuickHelp.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"

namespace {

// An opaque key anywhere in a text, or a whole text that is a dotted key ("engine.failed").
bool looksLikeKey(const QString& text) {
    static const QRegularExpression opaque(QStringLiteral("\\bui\\.[0-9a-f]{16}\\b"));
    static const QRegularExpression dotted(QStringLiteral("\\A[a-z]+(\\.[A-Za-z0-9]+)+\\z"));
    return opaque.match(text).hasMatch() || dotted.match(text.trimmed()).hasMatch();
}

// The texts a reader sees on the visible widgets of every window: window titles, labels, buttons, entries'
// hints, tabs, menu items (those of menus not open too), tooltips and hover help, each with the object that
// shows it.
QList<std::pair<QString, QString>> visibleTexts() {
    QList<std::pair<QString, QString>> texts;
    auto add = [&](const QWidget* widget, const QString& text) {
        if (!text.isEmpty())
            texts.append({widget->objectName() + u'(' + widget->metaObject()->className() + u')', text});
    };
    auto addActions = [&](const QWidget* owner) {
        for (const QAction* action : owner->actions()) {
            if (!action->isVisible() || action->isSeparator()) continue;
            add(owner, action->text());
            if (action->toolTip() != action->text()) add(owner, action->toolTip());
        }
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        add(window, window->windowTitle());
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (const QWidget* widget : widgets) {
            if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
                addActions(menu);
                continue;
            }
            if (!widget->isVisibleTo(window) && widget != window) continue;
            add(widget, widget->toolTip());
            for (const auto* help : widget->findChildren<QuickHelpTracker*>(Qt::FindDirectChildrenOnly))
                add(widget, help->text());
            if (const auto* label = qobject_cast<const QLabel*>(widget)) add(label, label->text());
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                add(button, button->text());
            if (const auto* entry = qobject_cast<const QLineEdit*>(widget))
                add(entry, entry->placeholderText());
            if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) addActions(bar);
            if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
                for (int i = 0; i < tabs->count(); ++i) add(tabs, tabs->tabText(i));
            }
        }
    }
    return texts;
}

// What the screens are entered through: the model, the real summary queue it was given and its service
// model, disabled as in the preview modes.
struct World {
    AppModel& model;
    SummaryCoordinator& summaries;
    CommerceModel& service;
    Lecture summarised;
    Lecture bare;
};

SubtitleView* subtitleView(AppModel& model) {
    auto* panel = dynamic_cast<SubtitlePanel*>(model.subtitlePanel());
    return panel != nullptr ? qobject_cast<SubtitleView*>(panel->surface()->content()) : nullptr;
}

struct Screen {
    const char* name;
    std::function<void(World&)> enter;
    const char* shows = nullptr;  // the object name of a window or widget that shows only on this screen
};

bool shown(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (window->objectName() == QLatin1String(name)) return true;
        for (const QWidget* widget : window->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (widget->isVisibleTo(window)) return true;
        }
    }
    return false;
}

// Each screen builds on the one before, closing what that one opened.
std::vector<Screen> screens() {
    std::vector<Screen> all = {
        {"live page", [](World& w) { w.model.setPage(AppPage::live); }},
        {"library page", [](World& w) { w.model.setPage(AppPage::library); }},
        {"highlights page", [](World& w) { w.model.setPage(AppPage::important); }},
    };
    for (int tab = 0; tab < SettingsView::tabCount; ++tab) {
        all.push_back({"settings sheet",
                       [tab](World& w) {
                           w.model.setShowSettings(false);
                           w.model.setSettingsTab(tab);
                           w.model.setShowSettings(true);
                       },
                       "settings-sheet"});
    }
    all.push_back(
        {"diagnostics panel", [](World& w) { w.service.setShowDiagnostics(true); }, "diagnostics-sheet"});
    all.push_back({"account window, account tab",
                   [](World& w) {
                       w.service.setShowDiagnostics(false);
                       w.model.setShowSettings(false);
                       w.model.setAccountTab(0);
                       w.model.setShowAccount(true);
                   },
                   "account-sheet"});
    all.push_back({"account window, models tab",
                   [](World& w) {
                       w.model.setShowAccount(false);
                       w.model.setAccountTab(1);
                       w.model.setShowAccount(true);
                   },
                   "account-sheet"});
    all.push_back({"summary panel, a summary of an older transcript",
                   [](World& w) {
                       w.model.setShowAccount(false);
                       w.model.setPage(AppPage::library);
                       w.model.select(w.summarised);
                       w.model.setSummaryTab(true);
                   },
                   "summary-stale"});
    // Held at the queue's gate, as the engine is not ready.
    all.push_back({"summary panel, a job", [](World& w) { ASSERT_TRUE(w.summaries.submit(w.summarised)); },
                   "summary-cancel"});
    all.push_back({"summary panel, no summary",
                   [](World& w) {
                       w.summaries.cancel(w.summarised.id);
                       w.model.select(w.bare);
                       w.model.setSummaryTab(true);
                   },
                   "summary-generate"});
    all.push_back({"subtitle window",
                   [](World& w) {
                       w.model.setSummaryTab(false);
                       w.model.setPage(AppPage::live);
                       if (!w.model.subtitleVisible()) w.model.toggleSubtitles();
                   },
                   "subtitle-panel"});
    all.push_back({"subtitle window, caption appearance",
                   [](World& w) {
                       ASSERT_NE(subtitleView(w.model), nullptr);
                       subtitleView(w.model)->setShowSettings(true);
                   },
                   "caption-appearance"});
    return all;
}

class InterfaceLanguageSweep : public ::testing::TestWithParam<InterfaceLanguage>, public RootViewFixture {};

// A summary in every section, of an older transcript than the lecture's, so that the stale notice shows.
LectureSummary staleSummary() {
    SummaryContent content;
    content.overview = QStringLiteral("Markets clear where supply meets demand.");
    content.keyPoints = {QStringLiteral("Prices signal scarcity.")};
    content.terms = {{QStringLiteral("Equilibrium"), QStringLiteral("Where supply meets demand.")}};
    content.actionItems = {QStringLiteral("Read chapter two.")};
    content.openQuestions = {QStringLiteral("What moves the curves?")};
    return LectureSummary{content, content, Instant{800000000}, 1, QStringLiteral("an older transcript")};
}

TEST_P(InterfaceLanguageSweep, NoScreenShowsAKeyAndArabicRunsRightToLeft) {
    harness.disabledServiceModel = true;
    Lecture summarised = lectureNamed(QStringLiteral("Week 1"));
    summarised.records = {recordWith(QStringLiteral("Supply meets demand."))};
    summarised.summary = staleSummary();
    Lecture bare = lectureNamed(QStringLiteral("Week 2"));
    bare.records = {recordWith(QStringLiteral("Prices signal scarcity."))};
    Library library;
    library.lectures = {summarised, bare};
    library.selectedID = summarised.id;
    writeLibrary(harness, library);
    // The real summary queue and subtitle window in place of the harness's stand-ins.
    AppModelEnvironment environment = harness.environment();
    auto queue = std::make_unique<SummaryCoordinator>(harness.clock);
    SummaryCoordinator& summaries = *queue;
    environment.summaryJobs = std::move(queue);
    auto slot = std::make_shared<AppModel*>(nullptr);
    environment.subtitlePanelFactory = [slot](const SubtitlePanelPort::Spec& spec) {
        return std::make_unique<SubtitlePanel>(*slot, spec);
    };
    harness.model = std::make_unique<AppModel>(std::move(environment));
    model = *slot = harness.model.get();
    ASSERT_NE(harness.serviceModel, nullptr);
    World world{*model, summaries, *harness.serviceModel, summarised, bare};
    model->setInterfaceLanguage(GetParam());
    MainWindow window(model, nullptr, ShellHooks{}, nullptr, false);
    window.show();
    settle();
    const bool rightToLeft = interfaceLanguageIsRightToLeft(GetParam());
    for (const Screen& screen : screens()) {
        SCOPED_TRACE(screen.name);
        screen.enter(world);
        settle();
        if (screen.shows) EXPECT_TRUE(shown(screen.shows)) << screen.shows << " is not shown";
        const auto texts = visibleTexts();
        EXPECT_GT(texts.size(), 10) << "the screen showed almost nothing";
        for (const auto& [where, text] : texts)
            EXPECT_FALSE(looksLikeKey(text))
                << where.toStdString() << " shows \"" << text.toStdString() << "\"";
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            EXPECT_EQ(window->layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight)
                << window->objectName().toStdString();
        }
    }
    if (SubtitleView* subtitles = subtitleView(*model)) subtitles->setShowSettings(false);
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguageSweep, ::testing::ValuesIn(L10n::supportedLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
