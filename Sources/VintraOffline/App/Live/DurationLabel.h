#pragma once

#include "App/LiveViewKit.h"

#include <QPointer>

class AppModel;

// The recorded duration of the lecture in front of the user, with a clock; it ticks with the capture's
// running duration. (The interface font's digits are all of one width, so the label does not jitter.)
class DurationLabel final : public SymbolText {
    Q_OBJECT
  public:
    explicit DurationLabel(AppModel* model, QWidget* parent = nullptr);
    void sync();

  private:
    QPointer<AppModel> model_;
};
