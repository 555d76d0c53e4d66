#pragma once

#include <QPointer>

#include <optional>
#include <vector>

#include "App/Subtitles/SubtitleSurfaceView.h"
#include "Captions/SubtitleLine.h"

// The subtitle content's guard against needless repaints: it asks its surface for one repaint per distinct
// pair of caption appearance revision and lines, and one more whenever it finds itself on another surface.
class SubtitleRepaintSignature {
  public:
    // Called each time the content is rebuilt; `surface` is the panel's surface, or null outside a panel.
    void update(qint64 appearanceRevision, const std::vector<SubtitleLine>& lines, SubtitleSurfaceView* surface);

  private:
    struct Signature {
        qint64 appearance = 0;
        std::vector<SubtitleLine> lines;
        bool operator==(const Signature&) const = default;
    };
    std::optional<Signature> previous_;
    QPointer<SubtitleSurfaceView> surface_;
};
