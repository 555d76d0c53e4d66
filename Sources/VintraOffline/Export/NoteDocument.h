#pragma once

#include <QList>
#include <QString>

// One paragraph of an exported note document: its text and the only attributes the notes use. Line
// spacing (4 points), spacing after (9 points) and the black colour are the same for every paragraph, so
// they are constants of the writers rather than fields here.
struct NoteParagraph {
    QString text;
    double pointSize = 11;
    bool bold = false;

    bool operator==(const NoteParagraph&) const = default;
};

// The styled note document from which the DOCX, PDF and plain-text exports are produced, so that the
// three files of one lecture hold the same paragraphs in the same order.
struct NoteDocument {
    QList<NoteParagraph> paragraphs;

    void append(const QString& text, double pointSize, bool bold = false);

    // The document's characters without attributes: every paragraph followed by "\n".
    QString plainText() const;

    bool operator==(const NoteDocument&) const = default;
};

// Extra space between the lines of a paragraph and after each paragraph, in points.
inline constexpr double kNoteLineSpacing = 4;
inline constexpr double kNoteParagraphSpacing = 9;

// Whether a paragraph reads right to left: decided by its first strong directional character, as the
// natural writing direction of a text system would.
bool noteParagraphIsRightToLeft(const QString& text);
