#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// The wrapped transcript texts of the rows: a label that keeps its plain text and draws it with extra
// space between its lines (a plain label has no line spacing), wrapping within its column and never
// truncated.
QLabel* transcriptTextLabel(double fontSize, double lineSpacing, const QColor& colour, QWidget* parent);
// Shows `text` as written (white space and line ends kept, nothing read as markup).
void setTranscriptText(QLabel* label, const QString& text);
// The plain text last given to setTranscriptText.
QString plainTextOf(const QLabel* label);
void setTextColour(QLabel* label, const QColor& colour);
