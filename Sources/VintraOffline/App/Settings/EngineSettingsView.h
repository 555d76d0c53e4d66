#pragma once
// The engine tab of the settings sheet: the inference engine's state, the choice between the installed
// models and paths set by hand, the manual paths with the engine and acceleration, the realtime preview
// engine and the reconnect at launch, and the buttons that start the engine from the manual paths and
// stop or cancel a running engine or connection. Every control writes one field of the application
// model's preferences, in memory, on user action only; the setting cards are read-only while the engine
// is ready or the sheet is locked.
#include <QPointer>
#include <QWidget>

#include <functional>

class AppModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SettingsPathRow;
class StatusPill;
struct Preferences;

class EngineSettingsView final : public QWidget {
    Q_OBJECT
  public:
    // `locked` is the sheet's lock rule.
    EngineSettingsView(AppModel* model, std::function<bool()> locked, QWidget* parent = nullptr);

    // Re-reads the model.
    void sync();

    SettingsPathRow* pathRow(const QString& field) const;

  signals:
    // The account button: the sheet closes and the account window opens on its first tab.
    void accountRequested();

  private:
    void edit(const std::function<void(Preferences&)>& change);
    // A path row titled by the catalogue text of `titleKey` (untitled for an empty key).
    SettingsPathRow* addPathRow(QWidget* card, const QString& titleKey, const QString& field, int choice);

    QPointer<AppModel> model_;
    std::function<bool()> locked_;
    QLabel* status_ = nullptr;
    StatusPill* pill_ = nullptr;
    QCheckBox* licensed_ = nullptr;
    QWidget* manual_ = nullptr;
    QComboBox* engine_ = nullptr;
    QComboBox* acceleration_ = nullptr;
    QPushButton* start_ = nullptr;
    QWidget* realtime_ = nullptr;
    QCheckBox* realtimeEnabled_ = nullptr;
    QWidget* realtimeRows_ = nullptr;
    QLabel* realtimeStatus_ = nullptr;
    QCheckBox* resume_ = nullptr;
    QProgressBar* connecting_ = nullptr;
    QLabel* connectingText_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::vector<std::pair<QString, SettingsPathRow*>> rows_;
};
