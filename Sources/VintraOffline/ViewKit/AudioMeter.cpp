#include "ViewKit/AudioMeter.h"

#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace {

constexpr std::array<double, 6> kIdleHeights = {4, 8, 13, 7, 18, 10};
constexpr double kReferenceDate = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds

double systemSeconds() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDate;
}

}  // namespace

MeterBar audioMeterBar(int index, double seconds, float level, bool active) {
    if (!active) return MeterBar{kIdleHeights[size_t(index % 6)], Theme::line()};
    const double phase = std::sin(index * 0.75 + seconds * 4);
    return MeterBar{double(level) * 28 * std::abs(phase) + 4,
                    Theme::withOpacity(Theme::accent(), (index % 3) * 0.22 + 0.35)};
}

AudioMeter::AudioMeter(QWidget* parent) : QWidget(parent), clock_(systemSeconds) {
    setFixedSize(sizeHint());
    timer_.setInterval(kInterval);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &AudioMeter::updateAccessibleName);
    updateAccessibleName();
}

void AudioMeter::setLevel(float level) {
    if (level_ == level) return;
    level_ = level;
    if (active_) update();
}

void AudioMeter::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    updateAccessibleName();
    updateAnimation();
    update();
}

void AudioMeter::setClock(std::function<double()> secondsSinceReferenceDate) {
    clock_ = std::move(secondsSinceReferenceDate);
    update();
}

void AudioMeter::updateAnimation() {
    if (active_ && isVisible()) {
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void AudioMeter::updateAccessibleName() {
    // Looked up at every change so it follows the interface language.
    setAccessibleName(
        L10n::t(active_ ? QStringLiteral("ui.fcd8f6febdd0726b") : QStringLiteral("ui.0632b0cecf589bca")));
}

void AudioMeter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation();
}

void AudioMeter::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateAnimation();
}

void AudioMeter::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) updateAccessibleName();
}

void AudioMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double seconds = clock_();
    const double rowWidth = kBars * 3 + (kBars - 1) * 3;
    const double left = (width() - rowWidth) / 2;
    for (int i = 0; i < kBars; ++i) {
        const MeterBar bar = audioMeterBar(i, seconds, level_, active_);
        const double x = left + i * 6;
        const QRectF shape(x, (height() - bar.height) / 2, 3, bar.height);
        QPainterPath capsule;
        capsule.addRoundedRect(shape, 1.5, 1.5);
        painter.fillPath(capsule, bar.color);
    }
}
