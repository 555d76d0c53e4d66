// ctest-label: ui
// A language chosen while the windows are open re-renders them whole: each screen entered in English and
// then switched to another language shows the same texts, and lays out in the same direction, as that
// screen entered in a window built in the other language.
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
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"

namespace {

// What a reader of one screen sees: every visible text with the widget that shows it, and the direction
// of every visible widget.
struct Shown {
    std::multimap<QString, QString> texts;  // text -> where
    QStringList directions;
};

QString where(const QWidget* widget) {
    return widget->objectName() + u'(' + QString::fromLatin1(widget->metaObject()->className()) + u')';
}

// Window titles, labels, buttons, entries' hints, combo box items, tabs, menu items, tooltips, hover help
// and accessible names of the visible widgets of every window. The data directory, which differs from
// model to model, reads as "<data>"; the invisible isolates around a right-to-left text's arguments are
// left out, as a stored text shown again in another language has none.
Shown shownNow(const QString& dataDirectory) {
    static const QRegularExpression isolates(QStringLiteral("[\\x{2066}-\\x{2069}]"));
    Shown shown;
    auto add = [&](const QWidget* widget, const QString& text) {
        if (text.trimmed().isEmpty()) return;
        QString read = QString(text).replace(dataDirectory, QStringLiteral("<data>"));
        shown.texts.emplace(read.remove(isolates), where(widget));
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
            if (qobject_cast<const QMenu*>(widget) != nullptr) continue;  // read through the menu bar
            if (widget != window && !widget->isVisibleTo(window)) continue;
            shown.directions << where(widget) + (widget->layoutDirection() == Qt::RightToLeft
                                                     ? QStringLiteral(" rtl")
                                                     : QStringLiteral(" ltr"));
            add(widget, widget->toolTip());
            add(widget, widget->accessibleName());
            for (const auto* help : widget->findChildren<QuickHelpTracker*>(Qt::FindDirectChildrenOnly))
                add(widget, help->text());
            if (const auto* label = qobject_cast<const QLabel*>(widget)) add(label, label->text());
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) add(button, button->text());
            if (const auto* entry = qobject_cast<const QLineEdit*>(widget)) add(entry, entry->placeholderText());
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
    shown.directions.sort();
    return shown;
}

// The texts of `a` that `b` lacks, each once per missing copy, with where `a` shows them.
QStringList lacking(const std::multimap<QString, QString>& a, const std::multimap<QString, QString>& b) {
    QStringList missing;
    for (auto it = a.begin(); it != a.end(); it = a.upper_bound(it->first)) {
        const auto extra = qsizetype(a.count(it->first)) - qsizetype(b.count(it->first));
        for (qsizetype i = 0; i < extra; ++i) missing << u'"' + it->first + QStringLiteral("\" in ") + it->second;
    }
    return missing;
}

QStringList lacking(const QStringList& a, const QStringList& b) {
    QStringList rest = b;
    QStringList missing;
    for (const QString& entry : a) {
        if (!rest.removeOne(entry)) missing << entry;
    }
    return missing;
}

// The screens are entered through the model, its real summary queue and its service model.
struct World {
    AppModel& model;
    ModelHarness& harness;
    SummaryCoordinator& summaries;
    CommerceModel& service;
    const Lecture& summarised;
    const Lecture& bare;
};

SubtitleView* subtitleView(AppModel& model) {
    auto* panel = dynamic_cast<SubtitlePanel*>(model.subtitlePanel());
    return panel != nullptr ? qobject_cast<SubtitleView*>(panel->surface()->content()) : nullptr;
}

struct Screen {
    const char* name;
    std::function<void(World&)> enter;
};

// The object name of a window or widget that shows only on the screen of that name, where there is one.
const char* shownOnlyOn(const std::string& screen) {
    static const std::map<std::string, const char*> names = {
        {"live page, a notice", "notice-toast"},
        {"live page, the playback bar", "playback-bar"},
        {"summary panel, a summary of an older transcript", "summary-stale"},
        {"summary panel, a job", "summary-cancel"},
        {"summary panel, no summary", "summary-generate"},
        {"diagnostics panel", "diagnostics-sheet"},
        {"account window, sign-in form", "account.form"},
        {"account window, registration form", "account.form"},
        {"account window, password reset form", "account.form"},
        {"account window, the slide challenge", "account.captcha.slider"},
        {"account window, change password form", "account.password.sheet"},
        {"account window, models tab", "account.models.list"},
        {"note export sheet", "export.content"},
        {"storage banner", "storage-error-bar"},
        {"subtitle window", "subtitle-panel"},
        {"subtitle window, caption appearance", "caption-appearance"},
        {"rename sheet", "rename-sheet"},
    };
    const auto found = names.find(screen);
    return found != names.end() ? found->second : nullptr;
}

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

// Each screen builds on the one before, closing what that one opened. Nothing here depends on the
// language the screen is entered in.
std::vector<Screen> screens() {
    std::vector<Screen> all = {
        {"live page", [](World& w) { w.model.setPage(AppPage::live); }},
        {"live page, a notice",
         [](World& w) { w.model.setNotice(L10n::t(QStringLiteral("ui.b944a36a37c6dca5"))); }},
        {"live page, the playback bar",
         [](World& w) {
             w.model.setNotice(std::nullopt);
             w.model.toggleRecordingPlayback();
         }},
        {"library page",
         [](World& w) {
             w.model.stopPlayback();
             w.model.setPage(AppPage::library);
         }},
        {"highlights page", [](World& w) { w.model.setPage(AppPage::important); }},
        {"summary panel, a summary of an older transcript",
         [](World& w) {
             w.model.setPage(AppPage::library);
             w.model.select(w.summarised);
             w.model.setSummaryTab(true);
         }},
        // Held at the queue's gate, as the engine is not ready.
        {"summary panel, a job", [](World& w) { ASSERT_TRUE(w.summaries.submit(w.summarised)); }},
        {"summary panel, no summary",
         [](World& w) {
             w.summaries.cancel(w.summarised.id);
             w.model.select(w.bare);
             w.model.setSummaryTab(true);
         }},
    };
    const char* tabNames[] = {"settings sheet, engine tab", "settings sheet, audio tab",
                              "settings sheet, updates tab"};
    for (int tab = 0; tab < SettingsView::tabCount; ++tab) {
        all.push_back({tabNames[tab], [tab](World& w) {
                           w.model.setSummaryTab(false);
                           w.model.select(w.summarised);
                           w.model.setShowSettings(false);
                           w.model.setSettingsTab(tab);
                           w.model.setShowSettings(true);
                       }});
    }
    all.push_back({"diagnostics panel", [](World& w) { w.service.setShowDiagnostics(true); }});
    all.push_back({"account window, sign-in form", [](World& w) {
                       w.service.setShowDiagnostics(false);
                       w.model.setShowSettings(false);
                       w.model.setAccountTab(0);
                       w.model.setShowAccount(true);
                   }});
    all.push_back({"account window, registration form",
                   [](World& w) { w.service.changeAccountForm(AccountFormMode::register_); }});
    all.push_back(
        {"account window, password reset form", [](World& w) { w.service.changeAccountForm(AccountFormMode::reset); }});
    all.push_back({"account window, the slide challenge", [](World& w) {
                       w.service.changeAccountForm(AccountFormMode::login);
                       w.service.installVerificationUIPreview(AccountFormMode::register_, true);
                   }});
    all.push_back({"account window, signed in", [](World& w) {
                       w.service.clearVerification();
                       w.service.installUIPreview();
                   }});
    all.push_back({"account window, change password form", [](World& w) { w.service.openChangePassword(); }});
    all.push_back({"account window, models tab", [](World& w) {
                       w.service.setShowChangePassword(false);
                       w.model.setShowAccount(false);
                       w.model.setAccountTab(1);
                       w.model.setShowAccount(true);
                   }});
    all.push_back({"note export sheet", [](World& w) {
                       w.model.setShowAccount(false);
                       w.model.setAccountTab(0);
                       w.model.exportNotes();
                   }});
    all.push_back({"rename sheet", [](World& w) {
                       w.model.setShowNoteExport(false);
                       w.model.rename();
                   }});
    all.push_back({"storage banner", [](World& w) {
                       w.model.setShowRename(false);
                       *w.harness.beforeWrite = [] { throw std::runtime_error("disk full"); };
                       w.model.updateSelected([](Lecture& lecture) { lecture.title = QStringLiteral("Week 1b"); });
                       w.harness.clock->advance(0.45);
                       w.harness.waitFor([&] { return w.model.storageError().has_value(); });
                       *w.harness.beforeWrite = {};
                   }});
    all.push_back({"subtitle window", [](World& w) {
                       w.model.setPage(AppPage::live);
                       if (!w.model.subtitleVisible()) w.model.toggleSubtitles();
                   }});
    all.push_back({"subtitle window, caption appearance", [](World& w) {
                       ASSERT_NE(subtitleView(w.model), nullptr);
                       subtitleView(w.model)->setShowSettings(true);
                   }});
    return all;
}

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

// The event loop's passes, with the deletions a view asked for, as the application's loop runs them.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class InterfaceLanguageRetext : public ::testing::TestWithParam<InterfaceLanguage>, public ApplicationFirst {
  protected:
    InterfaceLanguageRetext() {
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

    // Walks every screen of a window built in `built`; with `switchTo`, each screen is entered in `built`,
    // read after a switch to `switchTo`, and switched back before the next one is entered.
    std::vector<Shown> walk(InterfaceLanguage built, std::optional<InterfaceLanguage> switchTo) {
        ModelHarness harness;
        harness.disabledServiceModel = true;
        harness.players.duration = 10;
        writeLibrary(harness, library);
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
        AppModel& model = *harness.model;
        std::vector<Shown> walked;
        if (harness.serviceModel == nullptr) {
            ADD_FAILURE() << "no service model";
            return walked;
        }
        World world{model, harness, summaries, *harness.serviceModel, summarised, bare};
        model.setInterfaceLanguage(built);
        {
            MainWindow window(&model, nullptr, ShellHooks{}, nullptr, false);
            window.show();
            settle();
            for (const Screen& screen : screens()) {
                SCOPED_TRACE(screen.name);
                screen.enter(world);
                settle();
                if (const char* name = shownOnlyOn(screen.name)) EXPECT_TRUE(shown(name)) << name << " is not shown";
                if (switchTo) {
                    model.setInterfaceLanguage(*switchTo);
                    settle();
                }
                walked.push_back(shownNow(harness.temporary.path()));
                if (switchTo) {
                    model.setInterfaceLanguage(built);
                    settle();
                }
            }
            if (SubtitleView* subtitles = subtitleView(model)) subtitles->setShowSettings(false);
            if (model.subtitleVisible()) model.toggleSubtitles();
            settle();
        }
        harness.model.reset();
        settle();
        return walked;
    }

    Lecture summarised;
    Lecture bare;
    Library library;
};

TEST_P(InterfaceLanguageRetext, EveryScreenSwitchedFromEnglishMatchesTheScreenBuiltInTheLanguage) {
    const InterfaceLanguage language = GetParam();
    const std::vector<Shown> switched = walk(InterfaceLanguage::english, language);
    const std::vector<Shown> fresh = walk(language, std::nullopt);
    const std::vector<Screen> all = screens();
    ASSERT_EQ(switched.size(), all.size());
    ASSERT_EQ(fresh.size(), all.size());
    const std::string code = interfaceLanguageCode(language).toStdString();
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_GT(fresh[i].texts.size(), 10u) << all[i].name << " showed almost nothing";
        const QStringList behind = lacking(switched[i].texts, fresh[i].texts);
        const QStringList absent = lacking(fresh[i].texts, switched[i].texts);
        EXPECT_TRUE(behind.isEmpty() && absent.isEmpty())
            << all[i].name << " switched from English to " << code << ":\n  shows what a fresh one does not: "
            << behind.join(QStringLiteral("\n    ")).toStdString()
            << "\n  lacks what a fresh one shows: " << absent.join(QStringLiteral("\n    ")).toStdString();
        const QStringList turned = lacking(switched[i].directions, fresh[i].directions);
        EXPECT_TRUE(turned.isEmpty()) << all[i].name << " switched from English to " << code
                                      << " lays out otherwise than a fresh one: "
                                      << turned.mid(0, 8).join(QStringLiteral(", ")).toStdString();
    }
}

QList<InterfaceLanguage> otherLanguages() {
    QList<InterfaceLanguage> others = L10n::supportedLanguages();
    others.removeAll(InterfaceLanguage::english);
    return others;
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguageRetext, ::testing::ValuesIn(otherLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
