#pragma once

#include "App/LiveViewKit.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class CaptureControls;
class CardFrame;
class CourseCard;
class EmptyState;
class LiveTranscriptPanel;
class OfflineHardwareNotice;
class PrimaryButton;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;

// The live page: the introduction with the demo button, the notice slot (the hardware notice, or the
// set-up banner while the engines are not ready), the course card and, beside the transcript panel, the
// study companion while nothing is captured; with no lecture an empty state that makes one. The capture
// bar runs along the bottom. Focus mode (capturing or demo captions, asked for on the card) drops the
// introduction, with a 0.2 s ease-in-out unless motion is reduced, and compacts the card.
class LiveView final : public QWidget {
    Q_OBJECT
  public:
    explicit LiveView(AppModel* model, QWidget* parent = nullptr);

    LiveTranscriptPanel* transcriptPanel() const { return panel_; }
    CourseCard* courseCard() const { return card_; }
    CaptureControls* captureControls() const { return controls_; }
    QWidget* introduction() const { return introduction_; }
    QWidget* setupBanner() const { return banner_; }
    OfflineHardwareNotice* hardwareNotice() const { return hardware_; }
    QWidget* studyCompanion() const { return companion_; }
    QWidget* noLecture() const { return noLecture_; }
    void sync();

  private:
    QWidget* buildIntroduction();
    void spaceTagline();
    QWidget* buildSetupBanner();
    QWidget* buildNoLecture();
    QWidget* buildCompanion();
    void syncFocus(bool focused);
    void syncCounts();

    QPointer<AppModel> model_;
    SyncOncePerPass pass_;
    QWidget* introduction_ = nullptr;
    QLabel* tagline_ = nullptr;
    QPushButton* demo_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QProgressBar* bannerBusy_ = nullptr;
    PrimaryButton* bannerButton_ = nullptr;
    OfflineHardwareNotice* hardware_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* lecture_ = nullptr;
    CardFrame* cardFrame_ = nullptr;
    CourseCard* card_ = nullptr;
    QWidget* split_ = nullptr;
    LiveTranscriptPanel* panel_ = nullptr;
    QScrollArea* companionScroll_ = nullptr;
    QWidget* companion_ = nullptr;
    QLabel* completed_ = nullptr;
    QLabel* important_ = nullptr;
    QWidget* noLecture_ = nullptr;
    CaptureControls* controls_ = nullptr;
    QVariantAnimation* focusAnimation_ = nullptr;
    std::optional<bool> focused_;
};
