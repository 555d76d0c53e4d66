#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>

#include "App/Settings/SettingsView.h"
#include "ZuvuruvUdar/ModelClock.h"

class AppModel;
class PlatformServices;
class SheetState;
class QWidget;

// Presents the model's four sheets over the main window: settings, account, note export and rename, each
// bound to its flag in the model's SheetState. At most one is open, a window-modal dialog opened with
// open(); when several flags are set, the first in that order is shown and the next waits until it has
// closed.
//
// - The user closing a sheet (Escape, the close button, the window's close) writes its flag false; the
//   model clearing a flag closes its dialog.
// - A sheet's dismissal action (the account window's `clearVerification`, the note export's
//   `finishNoteExport`) runs once per presentation, after its dialog has gone; also when its flag went
//   false before the dialog could open.
// - Each window records the sheet attached to it, so a sheet's own sheet (account panels, diagnostics)
//   forms a chain from the main window that alerts and the UI smoke test follow to its end.
class SheetPresenter final : public QObject {
    Q_OBJECT
  public:
    enum class Sheet { settings, account, noteExport, rename };
    static constexpr std::array<Sheet, 4> kOrder = {Sheet::settings, Sheet::account, Sheet::noteExport,
                                                    Sheet::rename};

    // `host` is the view whose window the sheets attach to.
    SheetPresenter(AppModel* model, QWidget* host);

    // What the settings sheet opens outside the application (default: the desktop) and how it makes the
    // diagnostics upload panel (default: DiagnosticUploadView).
    void setPlatformServices(std::shared_ptr<PlatformServices> platform) { platform_ = std::move(platform); }
    void setDiagnosticsPanelFactory(SettingsView::DiagnosticsPanelFactory factory) {
        diagnosticsPanel_ = std::move(factory);
    }

    QDialog* openSheet() const { return sheet_; }
    std::optional<Sheet> openKind() const { return sheet_ ? kind_ : std::nullopt; }
    // The last sheet of the host window's chain, or the host window itself when no sheet is open.
    QWidget* topmost() const;

    // The sheet attached to a window (the main window or a sheet), or null.
    static QDialog* attachedSheet(const QWidget* window);
    // Records `sheet` as attached to `window` until the sheet is destroyed or detached.
    static void attach(QWidget* window, QDialog* sheet);
    static void detach(QWidget* window);
    // Follows the attached sheets from `window` to the last one.
    static QWidget* topmostOf(QWidget* window);

  signals:
    // A sheet opened or closed: what an alert attaches to may have changed.
    void sheetChanged();

  private:
    void watch(Sheet sheet, void (SheetState::*signal)());
    void scheduleSync();
    void sync();
    bool flag(Sheet sheet) const;
    void writeFlag(Sheet sheet, bool value);
    QDialog* build(Sheet sheet, QWidget* window);
    void open(Sheet sheet);
    void close();
    void dismissed(Sheet sheet);
    // The settings sheet's account button: the sheet closes, and 0.3 s later the account window opens
    // on its first tab.
    void openAccountFromSettings();

    QPointer<AppModel> model_;
    QPointer<QWidget> host_;
    QPointer<QDialog> sheet_;
    QPointer<QWidget> sheetWindow_;
    std::optional<Sheet> kind_;
    // A flag went true and its dismissal has not run yet.
    std::array<bool, 4> requested_{};
    bool syncPending_ = false;
    std::shared_ptr<PlatformServices> platform_;
    SettingsView::DiagnosticsPanelFactory diagnosticsPanel_;
    std::unique_ptr<ClockTimer> accountHandOff_;
};
