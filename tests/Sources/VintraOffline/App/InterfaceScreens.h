// The screens the interface-language tests walk, one after another, over a model of two lectures with
// the real summary queue and subtitle window, and what a reader sees on each: every visible text with
// the widget that shows it.
#pragma once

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
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../Model/ModelFakes.h"

// The event loop's passes, with the deletions a view asked for, as the application's loop runs them.
inline void settleScreens() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A summary in every section, of an older transcript than the lecture's, so that the stale notice shows.
inline LectureSummary staleSummary() {
    SummaryContent content;
    content.overview = QStringLiteral("Markets clear where supply meets demand.");
    content.keyPoints = {QStringLiteral("Prices signal scarcity.")};
    content.terms = {{QStringLiteral("Equilibrium"), QStringLiteral("Where supply meets demand.")}};
    content.actionItems = {QStringLiteral("Read chapter two.")};
    content.openQuestions = {QStringLiteral("What moves the curves?")};
    return LectureSummary{content, content, Instant{800000000}, 1, QStringLiteral("an older transcript")};
}

// A summarised lecture with an important record and its recording, selected, and a bare one.
struct ScreenLectures {
    ScreenLectures() {
        summarised = lectureNamed(QStringLiteral("Week 1"));
        Transcript recorded = recordWith(QStringLiteral("Supply meets demand."));
        recorded.recordingFile = QStringLiteral("rec.wav");
        recorded.duration = 10;
        recorded.important = true;
        summarised.records = {recorded};
        summarised.recordingFiles = {QStringLiteral("rec.wav")};
        summarised.summary = staleSummary();
        bare = lectureNamed(QStringLiteral("Week 2"));
        bare.records = {recordWith(QStringLiteral("Prices signal scarcity."))};
        library.lectures = {summarised, bare};
        library.selectedID = summarised.id;
    }

    Lecture summarised;
    Lecture bare;
    Library library;
};

// What the screens are entered through: the model, its real summary queue and its service model,
// disabled as in the preview modes.
struct ScreenWorld {
    AppModel& model;
    ModelHarness& harness;
    SummaryCoordinator& summaries;
    CommerceModel& service;
    const Lecture& summarised;
    const Lecture& bare;
};

// Starts the harness's model over `lectures` with the real summary queue and subtitle window in place of
// the harness's stand-ins; empty when the harness made no service model.
inline std::optional<ScreenWorld> startScreenWorld(ModelHarness& harness, const ScreenLectures& lectures) {
    harness.disabledServiceModel = true;
    harness.players.duration = 10;
    writeLibrary(harness, lectures.library);
    harness.write(QStringLiteral("Recordings/rec.wav"), "RIFF");
    AppModelEnvironment environment = harness.environment();
    auto queue = std::make_unique<SummaryCoordinator>(harness.clock);
    SummaryCoordinator& summaries = *queue;
    environment.summaryJobs = std::move(queue);
    auto slot = std::make_shared<AppModel*>(nullptr);
    environment.subtitlePanelFactory = [slot](const SubtitlePanelPort::Spec& spec) {
        return std::make_unique<SubtitlePanel>(*slot, spec);
    };
    harness.model = std::make_unique<AppModel>(std::move(environment));
    *slot = harness.model.get();
    if (harness.serviceModel == nullptr) return std::nullopt;
    return ScreenWorld{*harness.model,      harness,      summaries, *harness.serviceModel,
                       lectures.summarised, lectures.bare};
}

inline SubtitleView* subtitleView(AppModel& model) {
    auto* panel = dynamic_cast<SubtitlePanel*>(model.subtitlePanel());
    return panel != nullptr ? qobject_cast<SubtitleView*>(panel->surface()->content()) : nullptr;
}

struct Screen {
    const char* name;
    std::function<void(ScreenWorld&)> enter;
    const char* shows = nullptr;  // the object name of a window or widget that shows only on this screen
};

// Whether a visible window, or a widget visible in one, has the object name `name`.
inline bool shown(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (window->objectName() == QLatin1String(name)) return true;
        for (const QWidget* widget : window->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (widget->isVisibleTo(window)) return true;
        }
    }
    return false;
}

// Each screen builds on the one before, closing what that one opened. Nothing here depends on the
// language the screen is entered in.
inline std::vector<Screen> interfaceScreens() {
    std::vector<Screen> all = {
        {"live page", [](ScreenWorld& w) { w.model.setPage(AppPage::live); }},
        {"live page, a notice",
         [](ScreenWorld& w) { w.model.setNotice(L10n::t(QStringLiteral("ui.b944a36a37c6dca5"))); },
         "notice-toast"},
        {"live page, the playback bar",
         [](ScreenWorld& w) {
             w.model.setNotice(std::nullopt);
             w.model.toggleRecordingPlayback();
         },
         "playback-bar"},
        {"library page",
         [](ScreenWorld& w) {
             w.model.stopPlayback();
             w.model.setPage(AppPage::library);
         }},
        {"highlights page", [](ScreenWorld& w) { w.model.setPage(AppPage::important); }},
        {"summary panel, a summary of an older transcript",
         [](ScreenWorld& w) {
             w.model.setPage(AppPage::library);
             w.model.select(w.summarised);
             w.model.setSummaryTab(true);
         },
         "summary-stale"},
        // Held at the queue's gate, as the engine is not ready.
        {"summary panel, a job", [](ScreenWorld& w) { ASSERT_TRUE(w.summaries.submit(w.summarised)); },
         "summary-cancel"},
        {"summary panel, no summary",
         [](ScreenWorld& w) {
             w.summaries.cancel(w.summarised.id);
             w.model.select(w.bare);
             w.model.setSummaryTab(true);
         },
         "summary-generate"},
    };
    const char* tabNames[] = {"settings sheet, engine tab", "settings sheet, audio tab",
                              "settings sheet, updates tab"};
    static_assert(std::size(tabNames) == SettingsView::tabCount);
    for (int tab = 0; tab < SettingsView::tabCount; ++tab) {
        all.push_back({tabNames[tab],
                       [tab](ScreenWorld& w) {
                           w.model.setSummaryTab(false);
                           w.model.select(w.summarised);
                           w.model.setShowSettings(false);
                           w.model.setSettingsTab(tab);
                           w.model.setShowSettings(true);
                       },
                       "settings-sheet"});
    }
    all.push_back({"diagnostics panel", [](ScreenWorld& w) { w.service.setShowDiagnostics(true); },
                   "diagnostics-sheet"});
    all.push_back({"account window, sign-in form",
                   [](ScreenWorld& w) {
                       w.service.setShowDiagnostics(false);
                       w.model.setShowSettings(false);
                       w.model.setAccountTab(0);
                       w.model.setShowAccount(true);
                   },
                   "account.form"});
    all.push_back({"account window, registration form",
                   [](ScreenWorld& w) { w.service.changeAccountForm(AccountFormMode::register_); },
                   "account.form"});
    all.push_back({"account window, password reset form",
                   [](ScreenWorld& w) { w.service.changeAccountForm(AccountFormMode::reset); },
                   "account.form"});
    all.push_back({"account window, the slide challenge",
                   [](ScreenWorld& w) {
                       w.service.changeAccountForm(AccountFormMode::login);
                       w.service.installVerificationUIPreview(AccountFormMode::register_, true);
                   },
                   "account.captcha.slider"});
    all.push_back({"account window, signed in",
                   [](ScreenWorld& w) {
                       w.service.clearVerification();
                       w.service.installUIPreview();
                   },
                   "account-sheet"});
    all.push_back({"account window, change password form",
                   [](ScreenWorld& w) { w.service.openChangePassword(); }, "account.password.sheet"});
    all.push_back({"account window, models tab",
                   [](ScreenWorld& w) {
                       w.service.setShowChangePassword(false);
                       w.model.setShowAccount(false);
                       w.model.setAccountTab(1);
                       w.model.setShowAccount(true);
                   },
                   "account.models.list"});
    all.push_back({"note export sheet",
                   [](ScreenWorld& w) {
                       w.model.setShowAccount(false);
                       w.model.setAccountTab(0);
                       w.model.exportNotes();
                   },
                   "export.content"});
    all.push_back({"rename sheet",
                   [](ScreenWorld& w) {
                       w.model.setShowNoteExport(false);
                       w.model.rename();
                   },
                   "rename-sheet"});
    all.push_back({"storage banner",
                   [](ScreenWorld& w) {
                       w.model.setShowRename(false);
                       *w.harness.beforeWrite = [] { throw std::runtime_error("disk full"); };
                       w.model.updateSelected(
                           [](Lecture& lecture) { lecture.title = QStringLiteral("Week 1b"); });
                       w.harness.clock->advance(0.45);
                       w.harness.waitFor([&] { return w.model.storageError().has_value(); });
                       *w.harness.beforeWrite = {};
                   },
                   "storage-error-bar"});
    all.push_back({"subtitle window",
                   [](ScreenWorld& w) {
                       w.model.setPage(AppPage::live);
                       if (!w.model.subtitleVisible()) w.model.toggleSubtitles();
                   },
                   "subtitle-panel"});
    all.push_back({"subtitle window, caption appearance",
                   [](ScreenWorld& w) {
                       ASSERT_NE(subtitleView(w.model), nullptr);
                       subtitleView(w.model)->setShowSettings(true);
                   },
                   "caption-appearance"});
    return all;
}

// The object name and class of a widget, which say where a text is shown.
inline QString shownAt(const QWidget* widget) {
    return widget->objectName() + u'(' + QString::fromLatin1(widget->metaObject()->className()) + u')';
}

// Every visible widget of every visible window, and each non-blank text it shows: window titles, labels,
// buttons, entries' hints, combo box items, tabs, menu items (of the menu bar's and the tool buttons'
// menus, open or not), tooltips, hover help and accessible names.
inline void readShownScreen(const std::function<void(const QWidget*, const QString&)>& text,
                            const std::function<void(const QWidget*)>& widgetShown = {}) {
    auto add = [&](const QWidget* widget, const QString& shownText) {
        if (!shownText.trimmed().isEmpty()) text(widget, shownText);
    };
    std::function<void(const QWidget*)> addActions = [&](const QWidget* owner) {
        for (const QAction* action : owner->actions()) {
            if (!action->isVisible() || action->isSeparator()) continue;
            add(owner, action->text());
            if (action->toolTip() != action->text()) add(owner, action->toolTip());
            if (action->menu() != nullptr) addActions(action->menu());
        }
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        add(window, window->windowTitle());
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (const QWidget* widget : widgets) {
            if (qobject_cast<const QMenu*>(widget) != nullptr) continue;  // read through their owners
            if (widget != window && !widget->isVisibleTo(window)) continue;
            if (widgetShown) widgetShown(widget);
            add(widget, widget->toolTip());
            add(widget, widget->accessibleName());
            for (const auto* help : widget->findChildren<QuickHelpTracker*>(Qt::FindDirectChildrenOnly))
                add(widget, help->text());
            if (const auto* label = qobject_cast<const QLabel*>(widget)) add(label, label->text());
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                add(button, button->text());
            if (const auto* entry = qobject_cast<const QLineEdit*>(widget))
                add(entry, entry->placeholderText());
            if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
                for (int i = 0; i < box->count(); ++i) add(box, box->itemText(i));
            }
            if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) addActions(bar);
            if (const auto* tool = qobject_cast<const QToolButton*>(widget); tool && tool->menu())
                addActions(tool->menu());
            if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
                for (int i = 0; i < tabs->count(); ++i) add(tabs, tabs->tabText(i));
            }
        }
    }
}

// Shows a main window over the world's model in the language it has, enters each screen in turn, checks
// that what marks the screen is shown and hands the screen to `read`; at the end closes the subtitle
// window and its caption appearance panel, which outlive the main window otherwise, and the model.
inline void walkScreens(ScreenWorld& world, const std::function<void(const Screen&)>& read) {
    {
        MainWindow window(&world.model, nullptr, ShellHooks{}, nullptr, false);
        window.show();
        settleScreens();
        for (const Screen& screen : interfaceScreens()) {
            SCOPED_TRACE(screen.name);
            screen.enter(world);
            settleScreens();
            if (screen.shows) {
                EXPECT_TRUE(shown(screen.shows)) << screen.shows << " is not shown";
            }
            read(screen);
        }
        if (SubtitleView* subtitles = subtitleView(world.model)) subtitles->setShowSettings(false);
        if (world.model.subtitleVisible()) world.model.toggleSubtitles();
        settleScreens();
    }
    world.harness.model.reset();
    settleScreens();
}
