#pragma once

#include <QPointer>
#include <QWidget>

class CommerceModel;
class QPushButton;

// The models tab's fixed description of the offline models: a header, three rows that do not depend on
// what is installed, and the button that asks to clear the downloaded model files.
class ModelsList final : public QWidget {
    Q_OBJECT
  public:
    explicit ModelsList(CommerceModel* commerce, QWidget* parent = nullptr);
    QPushButton* clearButton() const { return clear_; }
    // One row: the symbol, the title over the detail, and the lock.
    static QWidget* modelRow(const QString& symbol, const QString& titleKey, const QString& detailKey,
                             QWidget* parent);

  signals:
    // The clear-cache button: the account window confirms before anything is removed.
    void clearRequested();

  private:
    void sync();

    QPointer<CommerceModel> commerce_;
    QPushButton* clear_;
};
