#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class QLabel;
class IconButton;

// A placeholder subtitle content until the captions screens land: the newest caption drafts (source and
// translation) in the caption font size and colour from the preferences, and a control that hides the
// window. Redraws when the captions or the caption appearance revision change.
class SubtitleView final : public QWidget {
    Q_OBJECT
  public:
    explicit SubtitleView(AppModel* model, QWidget* parent = nullptr);
    QString shownText() const;

  private:
    void render();

    QPointer<AppModel> model_;
    QLabel* source_;
    QLabel* translation_;
    IconButton* close_;
};
