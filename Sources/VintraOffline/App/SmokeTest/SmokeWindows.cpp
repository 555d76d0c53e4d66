#include "App/SmokeTest/SmokeWindows.h"

#include "App/Sheets/SheetPresenter.h"
#include "App/Shell/WindowRegistry.h"
#include "ZuvuruvUdar/L10n.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>

namespace SmokeWindows {

namespace {

const QString kMainTitle = QStringLiteral("VintraOffline");

QWidget* firstShown(const std::function<bool(const QWidget&)>& matches) {
    for (QWidget* window : WindowRegistry::windows()) {
        if (window->isVisible() && matches(*window)) return window;
    }
    return nullptr;
}

QWidget* identified(const QString& identifier) {
    return firstShown([&](const QWidget& window) { return window.objectName() == identifier; });
}

}  // namespace

QWidget* snapshotMainWindow() {
    if (QWidget* window = identified(QStringLiteral("smoke-main"))) return window;
    return firstShown([](const QWidget& window) {
        return window.objectName() == QStringLiteral("main") || window.windowTitle() == kMainTitle;
    });
}

QWidget* probeMainWindow() {
    if (QWidget* window = identified(QStringLiteral("smoke-main"))) return window;
    return firstShown([](const QWidget& window) { return window.windowTitle() == kMainTitle; });
}

QWidget* subtitleWindow() {
    const QString title = L10n::t(QStringLiteral("ui.b19293d3206a15c1"));
    return firstShown([&](const QWidget& window) { return window.windowTitle() == title; });
}

QWidget* attachedSheet(QWidget* window) {
    QDialog* sheet = window != nullptr ? SheetPresenter::attachedSheet(window) : nullptr;
    return sheet != nullptr && sheet->isVisible() ? sheet : nullptr;
}

QWidget* topSheet(QWidget* window) {
    return window != nullptr ? SheetPresenter::topmostOf(window) : nullptr;
}

QWidget* contentView(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window)) return main->centralWidget();
    return window;
}

bool isSheetSnapshotName(const QString& name) {
    static const QStringList fixed{
        "export-default", "locale-arabic-login", "locale-arabic-captcha", "settings", "account-login",
        "account-register", "account-captcha", "account-reset", "account-code-sent", "account-change-password",
        "account-change-password-captcha", "diagnostics", "model-download", "model-private-progress", "updates"};
    return fixed.contains(name) || name.startsWith(QStringLiteral("locale-settings-"));
}

}  // namespace SmokeWindows
