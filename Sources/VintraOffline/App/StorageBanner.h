#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class QLabel;
class QPushButton;

// The library storage failure: a warning sign and the redacted, re-rendered message, with "Try Again"
// (the model's retryStorage) and "Open Data Folder". Present only while the model has a storage error.
class StorageBanner final : public QWidget {
    Q_OBJECT
  public:
    StorageBanner(AppModel* model, QWidget* parent);

    QLabel* message() const { return message_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* openFolderButton() const { return reveal_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void sync();

    QPointer<AppModel> model_;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* reveal_ = nullptr;
    std::optional<QCoro::Task<>> retryTask_;
};
