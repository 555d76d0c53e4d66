#pragma once
// The floating subtitle window and the caption appearance as the model holds them. The window is built on
// first use by the factory and kept (the app's SubtitlePresenter shows, hides and repaints it from
// `subtitleVisible` and the appearance revision); the appearance setters validate what they are given,
// store it in the preferences and raise the revision, so every caption rendering draws anew. GUI thread
// only.
#include <QObject>

#include <functional>
#include <memory>

#include "Model/ModelNeighbours.h"
#include "Services/Preferences.h"

class CaptionLook final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        SubtitlePanelFactory panelFactory;  // none: the subtitle window never shows
        std::function<const Preferences&()> preferences;
        // Sets the preferences, then saves them.
        std::function<void(const Preferences&)> storePreferences;
    };

    explicit CaptionLook(Context context, QObject* parent = nullptr);
    ~CaptionLook() override;

    bool subtitleVisible() const { return subtitleVisible_; }
    SubtitlePanelPort* panel() { return panel_.get(); }
    // Raised by every change of the appearance.
    qint64 revision() const { return revision_; }

    // Hides a shown window; otherwise builds it when there is none yet and asks for it shown. Nothing
    // when there is no factory or the factory makes no window.
    void toggleSubtitles();
    // A size or an opacity that is not finite changes nothing; others are clamped to their ranges.
    void setFontSize(double size);
    void setBackgroundOpacity(double opacity);
    // sRGB components; alpha is not stored.
    void setTextColor(double red, double green, double blue);
    void setDisplayContent(CaptionDisplayContent content);
    void refresh();
    // Gives the window its title in the interface language now selected.
    void refreshTitle();

  signals:
    void subtitleVisibleChanged();
    void revisionChanged();

  private:
    void setSubtitleVisible(bool value);
    void store(const Preferences& next);

    Context context_;
    std::unique_ptr<SubtitlePanelPort> panel_;
    bool subtitleVisible_ = false;
    qint64 revision_ = 0;
};
