#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// Where the subtitle panel first appears: centred horizontally on the main screen's visible area, its
// bottom edge 80 above the bottom of that area. Without a screen it stays at the origin.
struct SubtitlePanelGeometry {
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 300;
    static QRect initialFrame(const QSize& size, const std::optional<QRect>& screenArea);
};
