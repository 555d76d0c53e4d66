// ctest-label: ui
// Every screen in every interface language on real widgets: no visible text is a catalogue key, which is
// what a missing text looks like, and Arabic lays the window out right to left.
#include "App/MainWindow.h"
#include "App/Settings/SettingsView.h"
#include "Model/AppModel.h"
#include "Model/AppPage.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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

// The texts a reader sees on the visible widgets of every window: labels, buttons, entries' hints, tabs
// and tooltips, each with the object that shows it.
QList<std::pair<QString, QString>> visibleTexts() {
    QList<std::pair<QString, QString>> texts;
    auto add = [&](const QWidget* widget, const QString& text) {
        if (!text.isEmpty()) texts.append({widget->objectName() + u'(' + widget->metaObject()->className() + u')', text});
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (const QWidget* widget : widgets) {
            if (!widget->isVisibleTo(window) && widget != window) continue;
            add(widget, widget->toolTip());
            if (const auto* label = qobject_cast<const QLabel*>(widget)) add(label, label->text());
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) add(button, button->text());
            if (const auto* entry = qobject_cast<const QLineEdit*>(widget)) add(entry, entry->placeholderText());
            if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
                for (int i = 0; i < tabs->count(); ++i) add(tabs, tabs->tabText(i));
            }
        }
    }
    return texts;
}

struct Screen {
    const char* name;
    std::function<void(AppModel&)> enter;
    const char* sheet = nullptr;  // the object name of the sheet the screen opens, if any
};

bool sheetShown(const char* name) {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == QLatin1String(name)) return true;
    }
    return false;
}

std::vector<Screen> screens() {
    std::vector<Screen> all = {
        {"live page", [](AppModel& m) { m.setPage(AppPage::live); }},
        {"library page", [](AppModel& m) { m.setPage(AppPage::library); }},
        {"highlights page", [](AppModel& m) { m.setPage(AppPage::important); }},
    };
    for (int tab = 0; tab < SettingsView::tabCount; ++tab) {
        all.push_back({"settings sheet", [tab](AppModel& m) {
                           m.setShowSettings(false);
                           m.setSettingsTab(tab);
                           m.setShowSettings(true);
                       },
                       "settings-sheet"});
    }
    all.push_back({"account window, account tab", [](AppModel& m) {
                       m.setShowSettings(false);
                       m.setAccountTab(0);
                       m.setShowAccount(true);
                   },
                   "account-sheet"});
    all.push_back({"account window, models tab", [](AppModel& m) {
                       m.setShowAccount(false);
                       m.setAccountTab(1);
                       m.setShowAccount(true);
                   },
                   "account-sheet"});
    return all;
}

class InterfaceLanguageSweep : public ::testing::TestWithParam<InterfaceLanguage>, public RootViewFixture {};

TEST_P(InterfaceLanguageSweep, NoScreenShowsAKeyAndArabicRunsRightToLeft) {
    harness.disabledServiceModel = true;
    Library library;
    library.lectures.push_back(lectureNamed(QStringLiteral("Week 1")));
    library.selectedID = library.lectures.front().id;
    writeLibrary(harness, library);
    startModel();
    model->setInterfaceLanguage(GetParam());
    MainWindow window(model, nullptr, ShellHooks{}, nullptr, false);
    window.show();
    settle();
    const bool rightToLeft = interfaceLanguageIsRightToLeft(GetParam());
    for (const Screen& screen : screens()) {
        SCOPED_TRACE(screen.name);
        screen.enter(*model);
        settle();
        if (screen.sheet) EXPECT_TRUE(sheetShown(screen.sheet)) << screen.sheet << " is not shown";
        const auto texts = visibleTexts();
        EXPECT_GT(texts.size(), 10) << "the screen showed almost nothing";
        for (const auto& [where, text] : texts)
            EXPECT_FALSE(looksLikeKey(text)) << where.toStdString() << " shows \"" << text.toStdString() << "\"";
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            EXPECT_EQ(window->layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight)
                << window->objectName().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguageSweep, ::testing::ValuesIn(L10n::supportedLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
