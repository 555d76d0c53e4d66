#pragma once

#include <QColor>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

#include "App/Subtitles/SubtitleRepaintSignature.h"
#include "Captions/SubtitleLine.h"
#include "Services/Preferences.h"

class AppModel;
class CaptionAppearancePopover;
class LegacySubtitleCoordinator;
class QLabel;
class SubtitleHeaderButton;
class SubtitleJumpButton;

// The content of the floating subtitle window: a header (name, status, the appearance button, the close
// button) over the caption list, which merges the shown lecture's records (the active lecture, else the
// selected one) with the live caption drafts in the reader's size, colour and content. The list keeps to
// its newest line until the reader scrolls away; a button then brings the reader back. Everything shown
// is read from the model; the list is the table rendering.
class SubtitleView final : public QWidget {
    Q_OBJECT
  public:
    explicit SubtitleView(AppModel* model, QWidget* parent = nullptr);
    ~SubtitleView() override;

    // The colours the captions are drawn in, from the stored preferences.
    struct Colours {
        QColor source;
        QColor translation;
        QColor empty;
        QColor tooltipForeground;
        QColor tooltipBackground;
    };
    static Colours colours(const Preferences& preferences);

    const std::vector<SubtitleLine>& lines() const { return lines_; }
    const SubtitleScrollFollowing& following() const { return following_; }
    QString statusText() const;
    bool showSettings() const { return showSettings_; }
    void setShowSettings(bool value);
    CaptionAppearancePopover* popover() const;
    LegacySubtitleCoordinator* list() const { return list_; }
    SubtitleJumpButton* jumpButton() const { return jump_; }
    SubtitleHeaderButton* settingsButton() const { return settings_; }
    SubtitleHeaderButton* closeButton() const { return close_; }

  protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildListArea();
    void rebuild();
    // The texts that do not change with the model, in the current interface language.
    void retranslate();
    void setFollowsLatest(bool value);
    void resumeFollowing();
    void placeJumpButton();

    QPointer<AppModel> model_;
    QLabel* status_ = nullptr;
    SubtitleHeaderButton* settings_ = nullptr;
    SubtitleHeaderButton* close_ = nullptr;
    QWidget* listArea_ = nullptr;
    LegacySubtitleCoordinator* list_ = nullptr;
    SubtitleJumpButton* jump_ = nullptr;
    QPointer<CaptionAppearancePopover> popover_;
    SubtitleRepaintSignature signature_;
    SubtitleScrollFollowing following_;
    bool showSettings_ = false;
    std::vector<SubtitleLine> lines_;
    // The lecture shown at the last rebuild; none before the first.
    std::optional<std::optional<QUuid>> shownLecture_;
    bool rebuilding_ = false;
};
