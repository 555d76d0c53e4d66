#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class CommerceModel;
class QLabel;
class QProgressBar;
class QPushButton;

// The diagnostics upload: tells a signed-out user to sign in first, starts the upload of the encrypted
// log, shows its progress, the receipt of a finished one (with its id to copy) and the last error. It
// keeps no state of its own: everything shown follows the service model. While the model is busy the
// close button is disabled and Escape and the window's close are ignored. The settings sheet presents it
// over itself while the model's showDiagnostics holds, through factory().
class DiagnosticUploadView final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 550;

    explicit DiagnosticUploadView(CommerceModel& commerce, QWidget* parent = nullptr);
    // Makes the panel over `parent` for the service model; none without a model.
    static std::function<QDialog*(CommerceModel* commerce, QWidget* parent)> factory();

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildReceipt();
    QWidget* buildUpload();
    void render();
    void fitHeight();
    void copyUploadID();
    bool busy() const;

    QPointer<CommerceModel> commerce_;
    QPushButton* close_ = nullptr;
    QWidget* signInHint_ = nullptr;
    QWidget* receipt_ = nullptr;
    QLabel* uploadID_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* upload_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* progressLine_ = nullptr;
    QPushButton* uploadButton_ = nullptr;
    QLabel* error_ = nullptr;
};
