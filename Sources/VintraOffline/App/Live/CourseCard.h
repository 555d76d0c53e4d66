#pragma once

#include "App/LiveViewKit.h"
#include "ZuvuruvUdar/AudioSource.h"
#include "ZuvuruvUdar/LectureLanguage.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AppModel;
class IconButton;
class QComboBox;
class SecondaryButton;

// One audio-source choice of the course card: the source's symbol, title and one-line description (whole
// in its hover help), and a check mark when chosen, on a rounded tile outlined in the accent colour when chosen.
class SourceOption final : public QAbstractButton {
    Q_OBJECT
  public:
    SourceOption(AudioSource source, QWidget* parent = nullptr);
    AudioSource source() const { return source_; }
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    void retext();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AudioSource source_;
    bool chosen_ = false;
    QLabel* symbol_;
    QLabel* title_;
    ElidedLabel* detail_;
    QLabel* check_;
};

// The head of the live page for the selected lecture: name and kind with rename, the new-lecture button,
// the audio sources (while not capturing), the two languages and the audio-retention line, and during
// capture or demo captions the focus-mode switch. In focus mode the source and the languages move into
// the header row and the lower rows go. The form comes from courseCardForm.
class CourseCard final : public QWidget {
    Q_OBJECT
  public:
    explicit CourseCard(AppModel* model, QWidget* parent = nullptr);

    QComboBox* sourcePicker() const;
    QComboBox* targetPicker() const;
    IconButton* focusButton() const { return focus_; }
    QWidget* sourceRow() const { return sourceRow_; }
    QWidget* languageRow() const { return languageRow_; }
    ElidedLabel* title() const { return title_; }
    void sync();

  private:
    QComboBox* makePicker(bool source, bool compact, QWidget* parent);
    void syncPicker(QComboBox* picker, LectureLanguage value, bool enabled, int width);

    QPointer<AppModel> model_;
    bool compact_ = false;
    QLabel* demoBadge_;
    ElidedLabel* title_;
    IconButton* rename_;
    SecondaryButton* newLecture_;
    QWidget* compactControls_;
    SymbolText* compactSource_;
    QComboBox* compactSourcePicker_;
    QComboBox* compactTargetPicker_;
    IconButton* focus_;
    QWidget* sourceRow_;
    QList<SourceOption*> options_;
    QWidget* languageRow_;
    QComboBox* sourcePicker_;
    QComboBox* targetPicker_;
    SymbolText* retention_;
};
