#include "App/SmokeTest/UISmokeTest.h"

#include "App/Sheets/SheetPresenter.h"
#include "App/Subtitles/SubtitlePanel.h"
#include "Model/AppModel.h"
#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace {

// Once per process, as the walkthrough is: it drives the one model of the application.
bool walkthroughStarted = false;

QWidget* findWindow(const QString& objectName, const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if ((!objectName.isEmpty() && widget->objectName() == objectName) ||
            (!title.isEmpty() && widget->windowTitle() == title && widget->isVisible())) {
            return widget;
        }
    }
    return nullptr;
}

// The window's sheets from the main window down, as each sheet attaches its own (account panels,
// diagnostics) to the one below it: "smoke-main > export-sheet".
QString sheetChain() {
    QStringList names;
    for (const QWidget* window = findWindow(QStringLiteral("smoke-main"), {}); window != nullptr;
         window = SheetPresenter::attachedSheet(window)) {
        names << (window->objectName().isEmpty() ? QStringLiteral("<unnamed>") : window->objectName());
    }
    return names.join(QStringLiteral(" > "));
}

// One step after another on the event loop, so the interface renders between them.
void runSteps(QPointer<AppModel> model, std::vector<std::function<void(AppModel&)>> steps, size_t index = 0) {
    if (!model || index >= steps.size()) return;
    steps[index](*model);
    QTimer::singleShot(120, model, [model, steps = std::move(steps), index]() mutable {
        runSteps(model, std::move(steps), index + 1);
    });
}

}  // namespace

bool UISmokeTest::started() {
    return walkthroughStarted;
}

bool UISmokeTest::run(AppModel* model, const QStringList& arguments) {
    if (model == nullptr || !arguments.contains(QStringLiteral("--ui-smoke-test")) || walkthroughStarted)
        return false;
    walkthroughStarted = true;
    std::vector<std::function<void(AppModel&)>> steps = {
        [](AppModel&) {
            qInfo("ui-smoke: main window %s", findWindow("smoke-main", {}) ? "found" : "missing");
        },
        [](AppModel& m) { m.toggleDemoCaptions(); },
        [](AppModel& m) { m.toggleSubtitles(); },
        [](AppModel&) {
            const QString title = L10n::t(QStringLiteral("ui.b19293d3206a15c1"));
            qInfo("ui-smoke: subtitle window %s", findWindow({}, title) ? "found" : "missing");
        },
        [](AppModel& m) { m.setCaptionFontSize(48); },
        [](AppModel& m) { m.setCaptionBackgroundOpacity(0.65); },
        [](AppModel& m) { m.setCaptionTextColor(1.0, 0.85, 0.2); },
        [](AppModel& m) { m.setCaptionFontSize(14); },
        [](AppModel& m) { m.setCaptionBackgroundOpacity(0.95); },
        [](AppModel& m) { m.setCaptionBackgroundOpacity(0.2); },
        [](AppModel& m) { m.setCaptionTextColor(1.0, 1.0, 1.0); },
        [](AppModel& m) { m.setCaptionBackgroundOpacity(0.8); },
        [](AppModel& m) { m.toggleSubtitles(); },
        [](AppModel& m) { m.toggleSubtitles(); },
        [](AppModel& m) { m.seek(13); },
        [](AppModel& m) { m.exportNotes(); },
        [](AppModel&) { qInfo("ui-smoke: sheets %s", qPrintable(sheetChain())); },
        [](AppModel& m) { m.setShowNoteExport(false); },
        [](AppModel& m) { m.setInterfaceLanguage(InterfaceLanguage::arabic); },
        [](AppModel& m) { m.setInterfaceLanguage(InterfaceLanguage::english); },
        [](AppModel& m) {
            m.updateSelected([](Lecture& lecture) { lecture.title += QStringLiteral(" \u00B7 smoke"); });
        },
        [](AppModel& m) { m.toggleDemoCaptions(); },
        [](AppModel& m) {
            m.toggleSubtitles();
            qInfo("ui-smoke: walkthrough finished");
        },
    };
    runSteps(model, std::move(steps));
    return true;
}
