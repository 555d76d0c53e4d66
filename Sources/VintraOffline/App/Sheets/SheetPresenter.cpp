#include "App/Sheets/SheetPresenter.h"

#include "App/Account/AccountView.h"
#include "App/LiveViewKit.h"
#include "App/Settings/SettingsView.h"
#include "App/Sheets/DiagnosticUploadView.h"
#include "App/Sheets/NoteExportSheet.h"
#include "App/Sheets/RenameSheet.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"
#include "Platform/DesktopPlatformServices.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QDialog>
#include <QHash>
#include <QTimer>

namespace {

// Window -> its attached sheet. Only the GUI thread reads and writes it.
QHash<const QWidget*, QPointer<QDialog>>& attachments() {
    static QHash<const QWidget*, QPointer<QDialog>> table;
    return table;
}

size_t indexOf(SheetPresenter::Sheet sheet) {
    return size_t(sheet);
}

}  // namespace

SheetPresenter::SheetPresenter(AppModel* model, QWidget* host)
    : QObject(host), model_(model), host_(host), diagnosticsPanel_(DiagnosticUploadView::factory()) {
    watch(Sheet::settings, &SheetState::showSettingsChanged);
    watch(Sheet::account, &SheetState::showAccountChanged);
    watch(Sheet::noteExport, &SheetState::showNoteExportChanged);
    watch(Sheet::rename, &SheetState::showRenameChanged);
    // An open settings sheet follows the tab it is asked to show.
    connect(model_, &AppModel::settingsTabChanged, this, [this] {
        if (auto* settings = qobject_cast<SettingsView*>(sheet_.data()); settings && kind_ == Sheet::settings)
            settings->setInitialTab(model_->settingsTab());
    });
    // The open sheet shows its texts again in a newly chosen language, also where no main window does.
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        if (sheet_) retextTree(sheet_);
    });
    scheduleSync();
}

void SheetPresenter::watch(Sheet sheet, void (SheetState::*signal)()) {
    if (!model_) return;
    if (flag(sheet)) requested_[indexOf(sheet)] = true;
    connect(&model_->sheets(), signal, this, [this, sheet] {
        if (flag(sheet)) requested_[indexOf(sheet)] = true;
        scheduleSync();
    });
}

void SheetPresenter::scheduleSync() {
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        sync();
    });
}

bool SheetPresenter::flag(Sheet sheet) const {
    if (!model_) return false;
    switch (sheet) {
        case Sheet::settings:
            return model_->sheets().showSettings();
        case Sheet::account:
            return model_->sheets().showAccount();
        case Sheet::noteExport:
            return model_->sheets().showNoteExport();
        case Sheet::rename:
            return model_->sheets().showRename();
    }
    return false;
}

void SheetPresenter::writeFlag(Sheet sheet, bool value) {
    if (!model_) return;
    switch (sheet) {
        case Sheet::settings:
            model_->sheets().setShowSettings(value);
            break;
        case Sheet::account:
            model_->sheets().setShowAccount(value);
            break;
        case Sheet::noteExport:
            model_->sheets().setShowNoteExport(value);
            break;
        case Sheet::rename:
            model_->sheets().setShowRename(value);
            break;
    }
}

void SheetPresenter::sync() {
    if (!model_ || !host_) return;
    if (kind_ && (!sheet_ || !flag(*kind_))) close();
    if (!kind_) {
        for (Sheet sheet : kOrder) {
            if (flag(sheet)) {
                open(sheet);
                break;
            }
        }
    }
    // A request withdrawn before its sheet could open still ends with its dismissal.
    for (Sheet sheet : kOrder) {
        if (requested_[indexOf(sheet)] && !flag(sheet) && kind_ != sheet) {
            requested_[indexOf(sheet)] = false;
            dismissed(sheet);
        }
    }
}

QDialog* SheetPresenter::build(Sheet sheet, QWidget* window) {
    switch (sheet) {
        case Sheet::settings: {
            if (!platform_) platform_ = std::make_shared<DesktopPlatformServices>();
            auto* dialog = new SettingsView(model_, qobject_cast<CommerceModel*>(model_->commerce()), platform_,
                                            diagnosticsPanel_, model_->settingsTab(), window);
            connect(dialog, &SettingsView::closeRequested, this, [this] { writeFlag(Sheet::settings, false); });
            connect(dialog, &SettingsView::accountRequested, this, &SheetPresenter::openAccountFromSettings);
            return dialog;
        }
        case Sheet::account: {
            auto* commerce = qobject_cast<CommerceModel*>(model_->commerce());
            if (!commerce) return nullptr;
            auto* dialog = new AccountView(commerce, model_->accountTab(), model_->clock(), window);
            connect(dialog, &AccountView::closeRequested, this, [this] { writeFlag(Sheet::account, false); });
            // The open window follows the tab the application model asks for.
            connect(model_, &AppModel::accountTabChanged, dialog, [this, dialog] {
                if (model_) dialog->setInitialTab(model_->accountTab());
            });
            return dialog;
        }
        case Sheet::noteExport: {
            const auto& snapshot = model_->noteExportSnapshot();
            const QString title =
                snapshot ? snapshot->lecture.title : L10n::t(QStringLiteral("ui.2f4b0431c8a9b643"));
            auto* dialog = new NoteExportSheet(title, model_->noteExportHasSummary(), window);
            connect(dialog, &NoteExportSheet::exportRequested, this, [this](const ClassroomExportOptions& options) {
                if (model_) model_->confirmNoteExport(options);
            });
            connect(dialog, &NoteExportSheet::cancelRequested, this, [this] { writeFlag(Sheet::noteExport, false); });
            return dialog;
        }
        case Sheet::rename: {
            auto* dialog = new RenameSheet(model_->renameDraft(), window);
            connect(dialog, &RenameSheet::draftEdited, this, [this](const QString& draft) {
                if (model_) model_->setRenameDraft(draft);
            });
            connect(dialog, &RenameSheet::commitRequested, this, [this] {
                if (model_) model_->commitRename();
            });
            connect(dialog, &RenameSheet::cancelRequested, this, [this] { writeFlag(Sheet::rename, false); });
            return dialog;
        }
    }
    return nullptr;
}

void SheetPresenter::open(Sheet sheet) {
    QWidget* window = host_->window();
    QDialog* dialog = build(sheet, window);
    if (!dialog) {
        // Nothing can show this sheet (no service model): the request ends as if the user closed it.
        writeFlag(sheet, false);
        return;
    }
    kind_ = sheet;
    sheet_ = dialog;
    sheetWindow_ = window;
    InterfaceLanguageEnvironment::attach(dialog);
    // Any other way the dialog finishes is the user closing it.
    connect(dialog, &QDialog::finished, this, [this, sheet] { writeFlag(sheet, false); });
    attach(window, dialog);
    dialog->open();
    emit sheetChanged();
}

void SheetPresenter::close() {
    const std::optional<Sheet> kind = kind_;
    QPointer<QDialog> dialog = sheet_;
    kind_.reset();
    sheet_.clear();
    if (sheetWindow_ && attachedSheet(sheetWindow_) == dialog) detach(sheetWindow_);
    sheetWindow_.clear();
    if (dialog) {
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
    emit sheetChanged();
    if (kind && requested_[indexOf(*kind)]) {
        requested_[indexOf(*kind)] = false;
        dismissed(*kind);
    }
}

void SheetPresenter::openAccountFromSettings() {
    if (!model_) return;
    writeFlag(Sheet::settings, false);
    accountHandOff_ = model_->clock().schedule(0.3, [this] {
        if (!model_) return;
        if (model_->accountTab() != 0) model_->setAccountTab(0);
        if (!model_->showAccount()) model_->setShowAccount(true);
    });
}

void SheetPresenter::dismissed(Sheet sheet) {
    if (!model_) return;
    if (sheet == Sheet::account) {
        if (CommercePort* commerce = model_->commerce()) commerce->clearVerification();
    } else if (sheet == Sheet::noteExport) {
        model_->finishNoteExport();
    }
}

QWidget* SheetPresenter::topmost() const {
    return host_ ? topmostOf(host_->window()) : nullptr;
}

QDialog* SheetPresenter::attachedSheet(const QWidget* window) {
    const auto found = attachments().constFind(window);
    return found == attachments().constEnd() ? nullptr : found.value().data();
}

void SheetPresenter::attach(QWidget* window, QDialog* sheet) {
    if (window == nullptr) return;
    const bool known = attachments().contains(window);
    attachments().insert(window, sheet);
    // A window that goes away takes its entry with it, so a later widget at the same address starts clean.
    if (!known) QObject::connect(window, &QObject::destroyed, [window] { attachments().remove(window); });
}

void SheetPresenter::detach(QWidget* window) {
    attachments().insert(window, nullptr);
}

QWidget* SheetPresenter::topmostOf(QWidget* window) {
    QWidget* current = window;
    // Bounded: a chain that loops back on itself ends where it was entered.
    for (int depth = 0; current != nullptr && depth < 16; ++depth) {
        QDialog* next = attachedSheet(current);
        if (next == nullptr || !next->isVisible()) break;
        current = next;
    }
    return current;
}
