#include "Export/NoteDocument.h"

void NoteDocument::append(const QString& text, double pointSize, bool bold) {
    paragraphs.append(NoteParagraph{text, pointSize, bold});
}

QString NoteDocument::plainText() const {
    QString text;
    for (const NoteParagraph& paragraph : paragraphs) {
        text += paragraph.text;
        text += QLatin1Char('\n');
    }
    return text;
}

bool noteParagraphIsRightToLeft(const QString& text) {
    return text.isRightToLeft();
}
