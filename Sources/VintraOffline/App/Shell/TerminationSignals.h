#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread through a self-pipe: the handler only
// writes one byte (async-signal-safe); the notifier reads it in the event loop.
class TerminationSignals final : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    bool installed() const { return notifier_ != nullptr; }

  signals:
    void terminationRequested();

  private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};
