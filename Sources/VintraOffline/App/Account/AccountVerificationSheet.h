#pragma once

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include "App/Account/ReleaseVerificationSlider.h"
#include "Services/AccountInput.h"
#include "Services/SlideChallenge.h"

class CommerceModel;
class ModelClock;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SlidePuzzleView;
class TransientAccountFeedback;
class AccountErrorAlertPresenter;

// The sheet of the slide puzzle asked before the service mails a code: the challenge picture with its
// piece, the slider whose release sends the piece's offset, the verdict of the last answer, a fresh
// challenge on request and a close button. It shows whatever challenge the service model holds and
// returns the slider to 0 when the challenge changes; its owner closes it when the challenge goes.
// 360 wide; a window-modal dialog its owner opens with open().
class AccountVerificationSheet final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 360;

    // `challenge`: the one to show first; a different challenge of the model later replaces it.
    AccountVerificationSheet(CommerceModel* commerce, AccountInput input, SlideChallenge challenge,
                             AccountPurpose purpose, ModelClock& clock, QWidget* parent = nullptr);
    ~AccountVerificationSheet() override;

    double offset() const { return offset_; }
    SlidePuzzleView* puzzle() const { return puzzle_; }
    ReleaseVerificationSlider::CompletionSlider* slider() const { return slider_; }
    QWidget* puzzleBlock() const { return block_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* feedback() const { return feedback_; }

    // Escape and the window's close: the owner clears the verification.
    void reject() override { emit dismissRequested(); }

  signals:
    void dismissRequested();

  private:
    void sync();
    void rebuildPuzzle();
    void setOffset(double offset);
    void retext();

    QPointer<CommerceModel> commerce_;
    const AccountInput input_;
    const AccountPurpose purpose_;
    double offset_ = 0;
    SlideChallenge challenge_;
    QPushButton* close_;
    QLabel* feedback_;
    QWidget* block_;
    QVBoxLayout* blockLayout_;
    QLabel* instruction_;
    SlidePuzzleView* puzzle_ = nullptr;
    ReleaseVerificationSlider::CompletionSlider* slider_ = nullptr;
    QLabel* hint_ = nullptr;
    QProgressBar* spinner_;
    QLabel* operation_;
    QPushButton* refresh_;
    TransientAccountFeedback* transient_;
    AccountErrorAlertPresenter* alert_;
};
