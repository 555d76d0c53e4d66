#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class AppModel;
class ClockTimer;
class QLabel;

// The transient notice: a white capsule with a tick and the notice text, floating over the content of
// its parent, centred, 70 below the top, shown while the model has a notice. Each new notice text is
// cleared from the model 3 s later (a single-shot wait on the model's clock, keyed by the text with a
// generation number): setting the same text again keeps the running wait, a new text starts a fresh one,
// and an old wait never clears a newer text.
class NoticeToast final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTopOffset = 70;
    static constexpr double kSeconds = 3;

    NoticeToast(AppModel* model, QWidget* parent);
    ~NoticeToast() override;

    QLabel* textLabel() const { return text_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scheduleSync();
    void sync();
    void wait(const QString& text);
    void place();

    QPointer<AppModel> model_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QString shownText_;
    QString waitingFor_;
    std::unique_ptr<ClockTimer> wait_;
    quint64 generation_ = 0;
    bool syncPending_ = false;
};
