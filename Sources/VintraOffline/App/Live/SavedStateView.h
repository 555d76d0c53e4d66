#pragma once

#include "App/LiveViewKit.h"

#include <QPointer>

class AppModel;

// One 9-pixel line telling whether the library is saved, has changes waiting for the debounced save, or
// failed to save (orange, with a triangle).
class SavedStateView final : public SymbolText {
    Q_OBJECT
  public:
    explicit SavedStateView(AppModel* model, QWidget* parent = nullptr);
    void sync();

  private:
    QPointer<AppModel> model_;
};
