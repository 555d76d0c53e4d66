#pragma once
// How a settings tab follows the model: many of the model's signals fire together (a capture start
// changes several flags at once), so the tab refreshes once per event-loop pass after any of them, and at
// once on a record change or a change of the interface language.
#include <functional>
#include <initializer_list>

class AppModel;
class QObject;

using AppModelSignal = void (AppModel::*)();

void syncOnModelChanges(QObject* owner, AppModel* model, std::initializer_list<AppModelSignal> changes,
                        std::function<void()> sync);
