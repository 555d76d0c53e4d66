#pragma once
// The audio tab of the settings sheet: keeping recordings, the silence threshold and the caption font
// size (read-only while the sheet is locked), where the data folder is, and the buttons that open the
// microphone's sound settings and (never here) the screen-recording grant. The sliders write only when
// the user moves them, so a stored value outside their range stays as stored, its readout showing it.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppModel;
class PlatformServices;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

class AudioSettingsView final : public QWidget {
    Q_OBJECT
  public:
    // The threshold slider counts steps of 0.00001.
    static constexpr double thresholdStep = 0.00001;
    static constexpr int thresholdMinimum = 200;   // 0.002
    static constexpr int thresholdMaximum = 4000;  // 0.04

    AudioSettingsView(AppModel* model, std::shared_ptr<PlatformServices> platform, std::function<bool()> locked,
                      QWidget* parent = nullptr);

    void sync();
    // "%.3f" in the C locale.
    static QString thresholdReadout(double threshold);

  private:
    QPointer<AppModel> model_;
    std::shared_ptr<PlatformServices> platform_;
    std::function<bool()> locked_;
    QWidget* recording_ = nullptr;
    QCheckBox* retain_ = nullptr;
    QSlider* threshold_ = nullptr;
    QLabel* thresholdValue_ = nullptr;
    QSlider* fontSize_ = nullptr;
    QLabel* fontSizeValue_ = nullptr;
    QLabel* dataPath_ = nullptr;
    QPushButton* microphone_ = nullptr;
    QPushButton* screen_ = nullptr;
};
