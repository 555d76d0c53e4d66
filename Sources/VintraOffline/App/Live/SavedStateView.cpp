#include "App/Live/SavedStateView.h"

#include "App/Live/LivePagePresenter.h"
#include "Model/AppModel.h"
#include "ViewKit/Theme.h"

SavedStateView::SavedStateView(AppModel* model, QWidget* parent)
    : SymbolText(QStringLiteral("checkmark.circle"), 9, QFont::Normal, Theme::muted(), parent),
      model_(model) {
    setObjectName(QStringLiteral("saved-state"));
    connect(model, &AppModel::storageErrorChanged, this, &SavedStateView::sync);
    connect(model, &AppModel::hasUnsavedChangesChanged, this, &SavedStateView::sync);
    sync();
}

void SavedStateView::sync() {
    if (!model_) return;
    const SavedStateLook look =
        savedStateLook(model_->storageError().has_value(), model_->hasUnsavedChanges());
    setColour(look.colour == SavedStateColour::orange ? kSystemOrange : Theme::muted());
    setSymbol(look.symbol);
    setKey(look.textKey);
}
