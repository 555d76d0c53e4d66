#include "ViewKit/NativeMenuLocalization.h"

#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <array>
#include <utility>

namespace {

const std::array<std::pair<const char*, const char*>, 5> kTopLevel = {{
    {"menu.file", "File"},
    {"menu.edit", "Edit"},
    {"menu.view", "View"},
    {"menu.window", "Window"},
    {"menu.help", "Help"},
}};

const std::array<std::pair<const char*, const char*>, 16> kActions = {{
    {"orderFrontStandardAboutPanel:", "menu.about"},
    {"terminate:", "menu.quit"},
    {"hide:", "menu.hide"},
    {"hideOtherApplications:", "menu.hideothers"},
    {"unhideAllApplications:", "menu.showall"},
    {"undo:", "menu.undo"},
    {"redo:", "menu.redo"},
    {"cut:", "menu.cut"},
    {"copy:", "menu.copy"},
    {"paste:", "menu.paste"},
    {"selectAll:", "menu.selectall"},
    {"performClose:", "menu.close"},
    {"performMiniaturize:", "menu.minimize"},
    {"performZoom:", "menu.zoom"},
    {"arrangeInFront:", "menu.front"},
    {"toggleFullScreen:", "menu.fullscreen"},
}};

QString withoutMnemonic(QString title) {
    return title.remove(QLatin1Char('&'));
}

void walk(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const QString key = NativeMenuLocalization::standardActionKey(action->objectName());
        if (!key.isEmpty()) action->setText(L10n::t(key));
        if (QMenu* submenu = action->menu()) walk(submenu);
    }
}

}  // namespace

QString NativeMenuLocalization::standardActionKey(const QString& actionName) {
    for (const auto& [name, key] : kActions) {
        if (actionName == QLatin1String(name)) return QString::fromLatin1(key);
    }
    return {};
}

QString NativeMenuLocalization::topLevelKey(const QString& title) {
    const QString plain = withoutMnemonic(title);
    for (const auto& [key, english] : kTopLevel) {
        for (const L10n::Catalog& catalog : L10n::catalogs()) {
            const auto text = catalog.constFind(QString::fromLatin1(key));
            if (text != catalog.constEnd() && *text == plain) return QString::fromLatin1(key);
        }
        if (plain == QLatin1String(english)) return QString::fromLatin1(key);
    }
    return {};
}

void NativeMenuLocalization::refresh(QMenuBar* menuBar) {
    if (menuBar == nullptr) return;
    for (QAction* item : menuBar->actions()) {
        const QString key = topLevelKey(item->text());
        if (key.isEmpty()) continue;
        const QString title = L10n::t(key);
        item->setText(title);
        if (QMenu* submenu = item->menu()) submenu->setTitle(title);
    }
    for (QAction* item : menuBar->actions()) {
        const QString key = standardActionKey(item->objectName());
        if (!key.isEmpty()) item->setText(L10n::t(key));
        if (QMenu* submenu = item->menu()) walk(submenu);
    }
}

void NativeMenuLocalization::refreshAll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget)) refresh(window->menuBar());
    }
}
