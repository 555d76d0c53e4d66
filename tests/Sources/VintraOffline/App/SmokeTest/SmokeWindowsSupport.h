#pragma once
// Small windows for the UI smoke test's probes: a main window with a menu bar over a coloured central view,
// sheets attached the way SheetPresenter records them, and a subtitle window, each registered with the
// shell's window list and gone with the fixture.

#include "App/Sheets/SheetPresenter.h"
#include "App/Shell/WindowRegistry.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "../ShellTestSupport.h"

struct TestWindows {
    TestWindows() {
        ensureApplication();
        L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization"));
        InterfaceLocalization::shared().select(InterfaceLanguage::english, {QStringLiteral("en")});
    }

    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    // A view of `size` with a label on a coloured ground, so its grab is never one colour.
    static QWidget* paintedView(QSize size, const QColor& ground, const QString& text, QWidget* parent = nullptr) {
        auto* view = new QWidget(parent);
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, ground);
        view->setPalette(palette);
        auto* layout = new QVBoxLayout(view);
        layout->addWidget(new QLabel(text, view));
        view->setFixedSize(size);
        return view;
    }
    // The main window: `identifier`, `title`, a menu bar, and a 400 x 300 central view.
    QMainWindow* mainWindow(const QString& identifier = QStringLiteral("smoke-main"),
                            const QString& title = QStringLiteral("VintraOffline")) {
        auto window = std::make_unique<QMainWindow>();
        window->setObjectName(identifier);
        window->setWindowTitle(title);
        window->menuBar()->addMenu(QStringLiteral("File"));
        window->setCentralWidget(paintedView({400, 300}, Qt::darkCyan, QStringLiteral("main view")));
        return static_cast<QMainWindow*>(add(std::move(window)));
    }
    // A window-modal sheet of `size` on `host`, recorded as its attached sheet.
    static QDialog* sheet(QWidget* host, QSize size, const QColor& ground = Qt::darkYellow,
                          const QString& name = QStringLiteral("sheet")) {
        auto* dialog = new QDialog(host);
        dialog->setObjectName(name);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(paintedView(size, ground, name, dialog));
        dialog->setFixedSize(size);
        SheetPresenter::attach(host, dialog);
        dialog->open();
        settle();
        return dialog;
    }
    // A 300 x 100 window titled as the subtitle window is in the current language.
    QWidget* subtitleWindow() {
        auto window = std::unique_ptr<QWidget>(
            paintedView({300, 100}, Qt::black, QStringLiteral("subtitle line")));
        window->setWindowTitle(L10n::t(QStringLiteral("ui.b19293d3206a15c1")));
        return add(std::move(window));
    }
    QWidget* add(std::unique_ptr<QWidget> window) {
        WindowRegistry::add(window.get());
        window->show();
        settle();
        owned.push_back(std::move(window));
        return owned.back().get();
    }

    // Destroyed before the application's event loop sees the next test's windows.
    std::vector<std::unique_ptr<QWidget>> owned;
};
