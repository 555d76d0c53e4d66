#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class AppModel;
class QWidget;

// The application alert: one window-modal message box opened with open() on the topmost open sheet (so an
// error shows above it), while the model presents its alert. The title is the box's text, the redacted and
// re-rendered message its informative text. Its button and its closing both call dismissAppAlert(); the
// model's cool-down makes the two together remove one entry. While open it follows every change of the
// model's alert, and moves to the new topmost window when a sheet opens or closes under it.
class AppAlertPresenter final : public QObject {
    Q_OBJECT
  public:
    AppAlertPresenter(AppModel* model, std::function<QWidget*()> host, QObject* parent);

    QMessageBox* alert() const { return alert_; }
    void scheduleSync();

  private:
    void sync();
    void closeAlert();
    void open(QWidget* host);
    // Drops the host's record of `box` as its attached sheet.
    void forget(QMessageBox* box);

    QPointer<AppModel> model_;
    std::function<QWidget*()> host_;
    QPointer<QMessageBox> alert_;
    QPointer<QWidget> alertHost_;
    bool syncPending_ = false;
};
