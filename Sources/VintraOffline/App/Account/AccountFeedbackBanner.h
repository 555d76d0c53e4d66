#pragma once

#include <QPointer>
#include <QWidget>

class CommerceModel;
class SymbolText;

// The account window's banner of the service model's last outcome: its error in orange, otherwise its
// message in mint, redacted and in the current interface language; absent when there is neither.
class AccountFeedbackBanner final : public QWidget {
    Q_OBJECT
  public:
    explicit AccountFeedbackBanner(CommerceModel* commerce, QWidget* parent = nullptr);
    SymbolText* label() const { return label_; }
    bool showsError() const { return error_; }
    void sync();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<CommerceModel> commerce_;
    SymbolText* label_;
    bool error_ = false;
};
