#pragma once

#include <QAbstractButton>

#include "Export/ClassroomExportFormat.h"
#include "ZuvuruvUdar/NoteExportContent.h"

class QLabel;

// The two kinds of choice in the note export sheet, checkable buttons of one exclusive group each. Their
// checked state is their selection; it is also the "selected" property and the accessible checked state.

// A format card: the radio mark ("largecircle.fill.circle" or "circle"), the format's name and its
// description, on a rounded card (the soft fill and an accent outline while selected).
class ExportFormatCard final : public QAbstractButton {
    Q_OBJECT
  public:
    ExportFormatCard(ClassroomExportFormat format, const QString& descriptionKey, QWidget* parent = nullptr);
    ClassroomExportFormat format() const { return format_; }
    QLabel* mark() const { return mark_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The description wraps at the width the card was given; the card grows with it, never below 82.
    void resizeEvent(QResizeEvent* event) override;

  private:
    void render();

    ClassroomExportFormat format_;
    QLabel* mark_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* description_ = nullptr;
};

// A content option: its title centred on as many lines as it needs, on a rounded plate (accent text on
// the soft fill and an accent outline while selected).
class ExportContentOption final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ExportContentOption(NoteExportContent content, QWidget* parent = nullptr);
    NoteExportContent content() const { return content_; }
    QLabel* label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void render();

    NoteExportContent content_;
    QLabel* label_ = nullptr;
};
