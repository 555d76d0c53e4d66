#pragma once
// The settings sheet: a window-modal 660 x 660 dialog, always light, with a header (the Done button), a
// bar of three tabs (engine, audio, updates and about) and a scrolling column that begins with the
// interface-language card and continues with the selected tab. It keeps no settings of its own: every
// control edits the application model's preferences or calls one of its operations; it owns only the
// selected tab, which follows `initialTab` when the sheet opens and whenever that changes while it is
// open. The diagnostics upload panel opens over it while the service model's showDiagnostics is set.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class AppModel;
class AudioSettingsView;
class CommerceModel;
class EngineSettingsView;
class PlatformServices;
class QComboBox;
class QPushButton;
class QTabBar;
class UpdateSettingsView;

class SettingsView final : public QDialog {
    Q_OBJECT
  public:
    // Makes the diagnostics upload panel over `parent` for the service model.
    using DiagnosticsPanelFactory = std::function<QDialog*(CommerceModel* commerce, QWidget* parent)>;

    static constexpr int tabCount = 3;

    SettingsView(AppModel* model, CommerceModel* commerce, std::shared_ptr<PlatformServices> platform,
                 DiagnosticsPanelFactory diagnosticsPanel, int initialTab, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    int initialTab() const { return initialTab_; }
    void setInitialTab(int tab);
    // Capture runs, starts or stops, an engine connection is made, records are pending or an import runs.
    bool locked() const;

    QTabBar* tabBar() const { return tabBar_; }
    EngineSettingsView* engineSettings() const { return engine_; }
    AudioSettingsView* audioSettings() const { return audio_; }
    UpdateSettingsView* updateSettings() const { return updates_; }
    // The diagnostics upload panel while it is open.
    QDialog* diagnosticsPanel() const { return diagnostics_; }

    // Escape and the window's close end here.
    void reject() override { emit closeRequested(); }

  signals:
    void closeRequested();
    // The engine tab's account button.
    void accountRequested();

  private:
    QWidget* buildLanguageCard();
    QWidget* buildAboutCard();
    void fillTabBar();
    // The tabs again in the order of the interface language, and the system entry of the language menu.
    void retextLanguage();
    void selectTab(int tab);
    void syncLanguage();
    void syncAbout();
    void syncDiagnostics();

    QPointer<AppModel> model_;
    QPointer<CommerceModel> commerce_;
    std::shared_ptr<PlatformServices> platform_;
    DiagnosticsPanelFactory diagnosticsFactory_;
    int initialTab_;
    int tab_ = 0;
    QTabBar* tabBar_ = nullptr;
    QComboBox* language_ = nullptr;
    EngineSettingsView* engine_ = nullptr;
    AudioSettingsView* audio_ = nullptr;
    QWidget* updatesTab_ = nullptr;
    UpdateSettingsView* updates_ = nullptr;
    QPushButton* demo_ = nullptr;
    QPointer<QDialog> diagnostics_;
    bool automaticShown_ = true;
};
