#pragma once

#include <QObject>
#include <QPointer>

class AppModel;
class SubtitlePanelPort;

// Presents the model's subtitle window: shows the panel while the model's `subtitleVisible` is set and
// hides it (keeping it, with its size and place) when it goes false, and on each caption appearance change
// gives a panel that hosts the subtitle surface the effective background opacity and a repaint with its
// shadow. The model builds the panel on first use; the presenter only follows the model's state, so
// closing the window still goes through the model's toggle.
class SubtitlePresenter final : public QObject {
    Q_OBJECT
  public:
    // `panel` outlives the presenter (the panel is its parent, or the test keeps both).
    SubtitlePresenter(AppModel* model, SubtitlePanelPort* panel, QObject* parent = nullptr);

  private:
    void syncVisibility();
    void refreshAppearance();

    QPointer<AppModel> model_;
    SubtitlePanelPort* panel_;
};
