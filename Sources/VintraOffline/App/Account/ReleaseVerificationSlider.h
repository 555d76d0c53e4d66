#pragma once

#include <QSlider>

#include <functional>

// The slider that answers a slide challenge: it reports when the user starts to work it and, once per
// gesture, the position at which the user let go, besides the running position.
struct ReleaseVerificationSlider {
    // The piece travels 0 to 240 points across the 300-point picture (300 less the 60-point piece).
    static constexpr int maximum = 240;

    // Halves away from zero: 119.5 gives 120, 0.4 gives 0.
    static double rounded(double value);

    // The horizontal slider itself ("account.captcha.slider"). A press jumps the knob to the pointer and
    // tracks it until the button goes up; Return or keypad Enter releases the current position and goes no
    // further. A position set from code runs none of the actions; a disabled slider gets no gesture.
    class CompletionSlider final : public QSlider {
      public:
        explicit CompletionSlider(QWidget* parent = nullptr);

        // Run when a press or a key begins working the control.
        std::function<void()> onEditingBegan;
        // Run once per gesture with the rounded position.
        std::function<void(double)> onRelease;
        // Run with each position the user moves the knob to (whole numbers).
        std::function<void(double)> onChange;

        // The exact position, which may lie between whole numbers when set from code.
        double position() const { return position_; }
        // Sets the position from code: moves the knob, runs no action.
        void setPosition(double position);

      protected:
        void mousePressEvent(QMouseEvent* event) override;
        void mouseMoveEvent(QMouseEvent* event) override;
        void mouseReleaseEvent(QMouseEvent* event) override;
        void keyPressEvent(QKeyEvent* event) override;
        void wheelEvent(QWheelEvent* event) override;

      private:
        // The whole-number position under a pointer x coordinate, clamped to the range.
        int valueAt(int x) const;
        void moveTo(int value);

        double position_ = 0;
        bool tracking_ = false;
    };
};
