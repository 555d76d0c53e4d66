#pragma once

#include <QPointer>
#include <QWidget>

#include "Model/ModelNeighbours.h"

class AppModel;
class SubtitleSurfaceView;

// The floating subtitle window: frameless, always on top, never taking activation, translucent, movable by
// dragging its background, resizable down to 720 x 300. Built once by the model's factory and then only
// shown and hidden, by the SubtitlePresenter it makes for itself. On X11 the window manager honours these hints; Wayland compositors decide placement
// and stacking themselves (see the README).
class SubtitlePanel final : public QWidget, public SubtitlePanelPort {
    Q_OBJECT
  public:
    SubtitlePanel(AppModel* model, const SubtitlePanelPort::Spec& spec);

    void showWithoutActivating() override;
    void hide() override;
    void setTitle(const QString& title) override;
    bool hostsSubtitleSurface() const override { return surface_ != nullptr; }
    void setBackgroundOpacity(double opacity) override;
    void requestRepaint(bool shadow) override;

    SubtitleSurfaceView* surface() const { return surface_; }
    // The factory the model is given: builds the panel (hosting the subtitle view in the language
    // environment) and remembers the last one built, for the smoke test and the window tests.
    static SubtitlePanelFactory factory(AppModel* model);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A close from the window manager hides through the model, so its visibility flag stays true to the
    // screen; the panel itself is never destroyed by closing.
    void closeEvent(QCloseEvent* event) override;

  private:
    QPointer<AppModel> model_;
    SubtitleSurfaceView* surface_ = nullptr;
    std::optional<QPoint> dragOffset_;
};
