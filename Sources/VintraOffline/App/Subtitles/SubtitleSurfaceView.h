#pragma once

#include <QWidget>

#include <vector>

// The content of the subtitle panel: a transparent surface that paints a rounded (radius 16), translucent
// dark background with the given opacity and hosts the subtitle content above it. Repaint requests are
// coalesced: every request made while a pass is pending joins that pass.
class SubtitleSurfaceView final : public QWidget {
    Q_OBJECT
  public:
    SubtitleSurfaceView(QWidget* content, double opacity, QWidget* parent = nullptr);

    // Not finite: 0.95; otherwise clamped to 0.1 ... 1.0.
    static double clampOpacity(double opacity);
    // Marks the visible part of the widget and of every visible widget below it for repainting; hidden
    // widgets and those with nothing on screen are skipped with their whole subtree. Returns the marked
    // widgets in walk order.
    static std::vector<QWidget*> markVisibleContent(QWidget* widget);

    double backgroundOpacity() const { return backgroundOpacity_; }
    void setBackgroundOpacity(double opacity);
    void requestRepaint(bool shadow);

    QWidget* content() const { return content_; }
    bool repaintScheduled() const { return repaintScheduled_; }
    int repaintPasses() const { return repaintPasses_; }
    int shadowRefreshes() const { return shadowRefreshes_; }

  signals:
    // A pass has begun: requests made from here on queue the next pass.
    void repainting();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void repaintPass();

    QWidget* content_;
    double backgroundOpacity_;
    bool repaintScheduled_ = false;
    bool refreshShadow_ = false;
    bool ready_ = false;
    int repaintPasses_ = 0;
    int shadowRefreshes_ = 0;
};
