#pragma once

#include <QWidget>

class CommercePort;
class QLabel;

// The red notice that this machine has less memory than the local models need, and how much it has. Its
// hosts decide when it shows (below the memory minimum); the message wraps and the notice grows with it.
class OfflineHardwareNotice final : public QWidget {
    Q_OBJECT
  public:
    explicit OfflineHardwareNotice(CommercePort* commerce, QWidget* parent = nullptr);
    QLabel* message() const { return message_; }
    void sync();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CommercePort* commerce_;
    QLabel* title_;
    QLabel* message_;
};
