#include "App/Account/CodeCountdown.h"

#include <QEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelClock.h"

CodeCountdown::CodeCountdown(QPushButton* button, ModelClock& clock, std::function<QDateTime()> availableAt,
                             std::function<bool()> allowed)
    : QObject(button), button_(button), clock_(clock), availableAt_(std::move(availableAt)),
      allowed_(std::move(allowed)) {
    button->installEventFilter(this);
    if (button->isVisible()) start();
    refresh();
}

CodeCountdown::~CodeCountdown() = default;

long long CodeCountdown::remainingSeconds(const QDateTime& availableAt, double nowUnixSeconds) {
    if (!availableAt.isValid() || !std::isfinite(nowUnixSeconds)) return 0;
    const double left = double(availableAt.toMSecsSinceEpoch()) / 1000.0 - nowUnixSeconds;
    // A wait beyond any plausible one is shown as the longest the button can say.
    return static_cast<long long>(std::ceil(std::clamp(left, -1.0, 1e9)));
}

bool CodeCountdown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_) {
        if (event->type() == QEvent::Show) {
            start();
        } else if (event->type() == QEvent::Hide) {
            ticks_.reset();
        }
    }
    return QObject::eventFilter(watched, event);
}

void CodeCountdown::start() {
    refresh();
    ticks_ = clock_.repeat(1, [this] { refresh(); });
}

void CodeCountdown::refresh() {
    if (!button_) return;
    const long long remaining = remainingSeconds(availableAt_(), clock_.now().unixSeconds());
    QString key;
    QStringList arguments;
    if (remaining >= 1) {
        key = QStringLiteral("ui.7514387f47bf5465");
        arguments << QString::number(remaining);
    } else {
        key = QStringLiteral("ui.3b91d186d44ec881");
    }
    const QString text = L10n::tWith(key, arguments);
    if (button_->text() != text) button_->setText(text);
    button_->setProperty("textKey", key);
    button_->setProperty("textArguments", arguments);
    button_->setEnabled(remaining < 1 && (!allowed_ || allowed_()));
}
