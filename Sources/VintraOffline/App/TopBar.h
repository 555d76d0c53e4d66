#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class IconButton;
class QLabel;
class QPushButton;
class StatusPill;

// The strip above the page: the breadcrumb with the current page, the update button (while one is
// available), the account button, the engine status pill and the subtitle and settings buttons. It reads
// and writes only the model and re-renders once per event-loop pass after any change it shows.
class TopBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 64;
    static constexpr int kAccountMaximumWidth = 145;

    explicit TopBar(AppModel* model, QWidget* parent = nullptr);

    StatusPill* statusPill() const { return status_; }
    IconButton* subtitleButton() const { return subtitle_; }
    IconButton* settingsButton() const { return settings_; }
    QPushButton* accountButton() const { return account_; }
    QPushButton* updateButton() const { return update_; }
    QLabel* pageName() const { return pageName_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void scheduleSync();
    void sync();

    QPointer<AppModel> model_;
    bool syncPending_ = false;
    QLabel* pageName_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* account_ = nullptr;
    StatusPill* status_ = nullptr;
    IconButton* subtitle_ = nullptr;
    IconButton* settings_ = nullptr;
};
