#include "App/Subtitles/SubtitleRepaintSignature.h"

void SubtitleRepaintSignature::update(qint64 appearanceRevision, const std::vector<SubtitleLine>& lines,
                                      SubtitleSurfaceView* surface) {
    if (!surface) return;
    Signature current{appearanceRevision, lines};
    if (previous_ == current && surface_ == surface) return;
    previous_ = std::move(current);
    surface_ = surface;
    surface->requestRepaint(false);
}
