#include "App/Live/DurationLabel.h"

#include "App/Live/LivePagePresenter.h"
#include "Model/AppModel.h"
#include "ViewKit/Theme.h"

DurationLabel::DurationLabel(AppModel* model, QWidget* parent)
    : SymbolText(QStringLiteral("clock"), 10, QFont::Normal, Theme::muted(), parent), model_(model) {
    setObjectName(QStringLiteral("duration"));
    connect(model, &AppModel::libraryChanged, this, &DurationLabel::sync);
    connect(model, &AppModel::activeLectureIDChanged, this, &DurationLabel::sync);
    connect(&model->telemetry(), &CaptureTelemetry::durationChanged, this, &DurationLabel::sync);
    sync();
}

void DurationLabel::sync() {
    if (!model_) return;
    setKey(kDurationKey, {durationTimecode(model_->currentDuration())});
}
