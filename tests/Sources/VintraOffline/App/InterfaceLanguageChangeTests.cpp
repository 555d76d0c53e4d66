// ctest-label: ui
// The main window built in one interface language follows a change to another while it is open: no shown
// text stays in the language it was built in.
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

#include "App/MainWindow.h"
#include "App/Shell/ShellHooks.h"
#include "Model/AppModel.h"
#include "ZuvuruvUdar/L10n.h"

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Every text of `window` that its widgets show: labels, buttons, their hover help and the items of its menus.
QList<std::pair<QString, QString>> shownTexts(QWidget* window) {
    QList<std::pair<QString, QString>> texts;
    for (const QMenu* menu : window->findChildren<QMenu*>()) {
        for (const QAction* action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                texts.append({menu->objectName() + QStringLiteral("(QMenu)"), action->text()});
        }
    }
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window)) continue;
        const QString where = widget->objectName() + u'(' + widget->metaObject()->className() + u')';
        if (const auto* label = qobject_cast<QLabel*>(widget)) texts.append({where, label->text()});
        if (const auto* button = qobject_cast<QAbstractButton*>(widget)) texts.append({where, button->text()});
        if (!widget->toolTip().isEmpty()) texts.append({where, widget->toolTip()});
        if (!widget->accessibleName().isEmpty()) texts.append({where, widget->accessibleName()});
    }
    return texts;
}

// The texts of `from` that `to` words differently, with their keys.
QHash<QString, QString> textsThatChange(const QString& from, const QString& to) {
    QHash<QString, QString> changing;
    const L10n::Catalog& source = L10n::catalogs().value(from);
    const L10n::Catalog& target = L10n::catalogs().value(to);
    for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
        if (target.value(it.key()) != it.value()) changing.insert(it.value(), it.key());
    }
    return changing;
}

TEST(InterfaceLanguageChange, TheOpenMainWindowShowsNoTextOfTheLanguageItWasBuiltIn) {
    ensureApplication();
    ModelHarness harness;
    Library library;
    Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
    lecture.records = {recordWith(QStringLiteral("Supply meets demand."))};
    lecture.records.front().important = true;
    library.lectures = {lecture, lectureNamed(QStringLiteral("Week 2"))};
    library.selectedID = lecture.id;
    writeLibrary(harness, library);
    AppModel& model = harness.start();
    model.setInterfaceLanguage(InterfaceLanguage::english);
    MainWindow window(&model, nullptr, ShellHooks{}, nullptr, false);
    window.show();
    settle();

    const QHash<QString, QString> english = textsThatChange(QStringLiteral("en"), QStringLiteral("fr"));
    for (AppPage page : {AppPage::live, AppPage::library, AppPage::important}) {
        SCOPED_TRACE(appPageRawValue(page).toStdString());
        model.setInterfaceLanguage(InterfaceLanguage::english);
        model.setPage(page);
        settle();
        model.setInterfaceLanguage(InterfaceLanguage::french);
        settle();
        for (const auto& [where, text] : shownTexts(&window)) {
            EXPECT_FALSE(english.contains(text)) << where.toStdString() << " still shows \"" << text.toStdString()
                                                 << "\" (" << english.value(text).toStdString() << ")";
        }
    }
    model.setInterfaceLanguage(InterfaceLanguage::english);
}

}  // namespace
