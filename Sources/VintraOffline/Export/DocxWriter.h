#pragma once

#include "Export/ExportBytes.h"
#include "Export/NoteDocument.h"

// Writes a note document as an Office Open XML word-processing file (WordprocessingML in a zip package):
// A4 pages with 48-point margins, one paragraph per document paragraph, black text in the paragraph's size
// and weight, runs split by writing direction, right-to-left paragraphs marked as such.
class DocxWriter {
  public:
    static constexpr int kPageWidthTwips = 11900;   // 595 points
    static constexpr int kPageHeightTwips = 16840;  // 842 points
    static constexpr int kMarginTwips = 960;        // 48 points

    static ExportBytes write(const NoteDocument& document);

    // The main part, word/document.xml, on its own (the zip packaging is separate so it can be tested).
    static QByteArray documentXml(const NoteDocument& document);

    // Text as XML character data: markup characters escaped, characters XML 1.0 forbids dropped (they would
    // make the whole document unreadable).
    static QString escapeXmlText(const QString& text);
};
