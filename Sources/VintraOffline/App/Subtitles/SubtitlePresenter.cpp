#include "App/Subtitles/SubtitlePresenter.h"

#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"

SubtitlePresenter::SubtitlePresenter(AppModel* model, SubtitlePanelPort* panel, QObject* parent)
    : QObject(parent), model_(model), panel_(panel) {
    if (!model_) return;
    connect(model_.data(), &AppModel::subtitleVisibleChanged, this, &SubtitlePresenter::syncVisibility);
    connect(model_.data(), &AppModel::captionAppearanceRevisionChanged, this,
            &SubtitlePresenter::refreshAppearance);
}

void SubtitlePresenter::syncVisibility() {
    if (!model_ || !panel_) return;
    if (model_->subtitleVisible()) {
        panel_->showWithoutActivating();
    } else {
        panel_->hide();
    }
}

void SubtitlePresenter::refreshAppearance() {
    if (!model_ || !panel_ || !panel_->hostsSubtitleSurface()) return;
    panel_->setBackgroundOpacity(effectiveCaptionOpacity(model_->preferences().captionBackgroundOpacity));
    panel_->requestRepaint(true);
}
