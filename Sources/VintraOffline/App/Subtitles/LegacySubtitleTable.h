#pragma once

#include <QListView>

#include <functional>

// The scrolling list of the table rendering: transparent, pixel-scrolled, without selection or focus. It
// tells its coordinator after every layout (a resize) and around the reader's own scrolling: a wheel turn
// counts as the reader's scroll while it is handled, a drag of the scroll bar from press to release.
class LegacySubtitleTable final : public QListView {
    Q_OBJECT
  public:
    explicit LegacySubtitleTable(QWidget* parent = nullptr);

    std::function<void()> onLayout;
    std::function<void()> onUserScroll;
    bool userScrolling = false;

    // The width the rows are measured at.
    double rowWidth() const;
    // Lays the rows out now instead of on the next turn, so the scroll range is current.
    void layoutNow();

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
