#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ClockTimer;
class ModelClock;
class QPushButton;

// The code button of the account forms: "send code" once `codeAvailableAt` has passed, otherwise the whole
// seconds left (rounded up) on a disabled button, re-read once per second on the clock while the button
// is on screen. `allowed` adds the owner's own condition for pressing it.
class CodeCountdown final : public QObject {
    Q_OBJECT
  public:
    CodeCountdown(QPushButton* button, ModelClock& clock, std::function<QDateTime()> availableAt,
                  std::function<bool()> allowed);
    ~CodeCountdown() override;
    // The seconds left until `availableAt`, rounded up; 0 or less once it has passed.
    static long long remainingSeconds(const QDateTime& availableAt, double nowUnixSeconds);
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void start();

    QPointer<QPushButton> button_;
    ModelClock& clock_;
    std::function<QDateTime()> availableAt_;
    std::function<bool()> allowed_;
    std::unique_ptr<ClockTimer> ticks_;
};
