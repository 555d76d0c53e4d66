#pragma once

#include <QObject>
#include <QPointer>

#include "ZuvuruvUdar/InterfaceLanguage.h"

class QWidget;

// Carries the chosen interface language to a window's content: its locale, and the layout direction (right
// to left under Arabic, else left to right, whatever the system's direction is). Attached once to the root
// widget of each window or sheet; re-applied on every language change, each time queueing the menu
// localisation (idempotent, so several windows may queue it for one change).
class InterfaceLanguageEnvironment final : public QObject {
    Q_OBJECT
  public:
    static void attach(QWidget* root);
    static void apply(QWidget* root);
    static Qt::LayoutDirection direction(InterfaceLanguage language);

  private:
    explicit InterfaceLanguageEnvironment(QWidget* root);
    QPointer<QWidget> root_;
};
