#pragma once

#include <QButtonGroup>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

#include "Services/Preferences.h"

class AppModel;
class CaptionColourSwatch;
class CaptionSegmentButton;
class DismissibleCaptionColorWell;
class QLabel;
class QSlider;

// The caption appearance popover of the subtitle window: font size, text colour (five presets and a
// custom colour), background opacity and displayed content. Every control writes through the model's
// caption setters at once; the popover keeps no state and shows the stored preferences on every change. A
// frameless tool window below the gear button (not a grabbing popup, so the colour dialog can be used); it
// closes on Escape and on a press outside itself and the colour dialog, and says so with dismissed().
class CaptionAppearancePopover final : public QWidget {
    Q_OBJECT
  public:
    CaptionAppearancePopover(AppModel* model, QWidget* anchor);
    ~CaptionAppearancePopover() override;

    struct Preset {
        double red, green, blue;
        const char* nameKey;
    };
    static const std::array<Preset, 5>& presets();
    // Whether the candidate is the stored caption colour: each component closer than 0.01; never when no
    // colour is stored.
    static bool selectedColor(const std::optional<CaptionTextColor>& stored, double red, double green, double blue);
    // "20pt": the stored size as a whole number, the fraction dropped; a size too large for that is shown
    // at the size it is drawn with.
    static QString fontSizeLabel(double stored);
    // "95%": the effective opacity in whole percent.
    static QString opacityLabel(std::optional<double> stored);

    // Places the popover below its anchor and shows it.
    void present();

    QLabel* fontSizeValue() const { return fontSizeValue_; }
    QLabel* opacityValue() const { return opacityValue_; }
    QSlider* fontSizeSlider() const { return fontSize_; }
    QSlider* opacitySlider() const { return opacity_; }
    CaptionColourSwatch* swatch(int index) const { return swatches_[size_t(index)]; }
    DismissibleCaptionColorWell* colourWell() const { return well_; }
    CaptionSegmentButton* segment(CaptionDisplayContent content) const;

  signals:
    void dismissed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* fontSizeSection();
    QWidget* colourSection();
    QWidget* opacitySection();
    QWidget* contentSection();
    void refresh();

    QPointer<AppModel> model_;
    QPointer<QWidget> anchor_;
    QLabel* fontSizeValue_ = nullptr;
    QSlider* fontSize_ = nullptr;
    std::array<CaptionColourSwatch*, 5> swatches_{};
    DismissibleCaptionColorWell* well_ = nullptr;
    QLabel* opacityValue_ = nullptr;
    QSlider* opacity_ = nullptr;
    QButtonGroup* segments_ = nullptr;
};
