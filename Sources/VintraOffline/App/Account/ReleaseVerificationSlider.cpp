#include "App/Account/ReleaseVerificationSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

double ReleaseVerificationSlider::rounded(double value) {
    return std::round(value);
}

using CompletionSlider = ReleaseVerificationSlider::CompletionSlider;

CompletionSlider::CompletionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("account.captcha.slider"));
    setRange(0, ReleaseVerificationSlider::maximum);
    setTracking(true);
    setTickPosition(QSlider::NoTicks);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    // The piece moves left to right in every interface language, as the picture above it does.
    setLayoutDirection(Qt::LeftToRight);
}

void CompletionSlider::setPosition(double position) {
    if (!std::isfinite(position)) position = 0;
    position_ = std::clamp(position, 0.0, double(ReleaseVerificationSlider::maximum));
    const QSignalBlocker quiet(this);
    setValue(int(ReleaseVerificationSlider::rounded(position_)));
}

int CompletionSlider::valueAt(int x) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = std::max(1, groove.width() - handle.width());
    const int offset = x - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(offset, 0, span), span, false);
}

void CompletionSlider::moveTo(int value) {
    const bool changed = value != this->value() || double(value) != position_;
    position_ = value;
    {
        const QSignalBlocker quiet(this);
        setValue(value);
    }
    update();
    if (changed && onChange) onChange(value);
}

void CompletionSlider::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (onEditingBegan) onEditingBegan();
    tracking_ = true;
    setSliderDown(true);
    moveTo(valueAt(event->position().toPoint().x()));
}

void CompletionSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        event->ignore();
        return;
    }
    event->accept();
    moveTo(valueAt(event->position().toPoint().x()));
}

void CompletionSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    tracking_ = false;
    setSliderDown(false);
    if (onRelease) onRelease(ReleaseVerificationSlider::rounded(position_));
}

void CompletionSlider::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    if (onEditingBegan) onEditingBegan();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (onRelease) onRelease(ReleaseVerificationSlider::rounded(position_));
        return;
    }
    const int before = value();
    {
        const QSignalBlocker quiet(this);
        QSlider::keyPressEvent(event);
    }
    if (value() != before) {
        const int now = value();
        position_ = before;
        moveTo(now);
    }
}

void CompletionSlider::wheelEvent(QWheelEvent* event) {
    // A wheel would move the knob without beginning or releasing a gesture.
    event->ignore();
}
