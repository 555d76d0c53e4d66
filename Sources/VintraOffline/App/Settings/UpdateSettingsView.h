#pragma once
// The updates pane of the settings sheet, in its direct-download form: the result of the last check
// with the running and latest version, the release notes, the last error, the switch of the automatic
// daily check and the buttons to check now and to open an available download. Everything it shows comes
// from the update model and is redrawn when that changes; the switch is the preference the sheet owns.
#include <QPointer>

#include "ViewKit/CardFrame.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class UpdatesPort;

class UpdateSettingsView final : public CardFrame {
    Q_OBJECT
  public:
    UpdateSettingsView(UpdatesPort* updates, bool automatic, QWidget* parent = nullptr);

    // Shows the stored value of the automatic switch (never emits automaticToggled).
    void setAutomatic(bool on);
    // The headline for the model's current display.
    QString title() const;

  signals:
    // The user turned the automatic check on or off.
    void automaticToggled(bool on);

  private:
    void sync();

    QPointer<UpdatesPort> updates_;
    QProgressBar* busy_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* error_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* download_ = nullptr;
};
