#pragma once

#include "Export/ExportBytes.h"
#include "Export/NoteDocument.h"

// Lays a note document out on A4 pages (a media box of exactly 595 x 842 points) in a text frame inset 48
// points from every edge, one frame per page until the text is used up, and returns the PDF bytes. Text
// is inserted as plain characters with paragraph formats, never interpreted as markup.
class PdfNoteRenderer {
  public:
    static constexpr int kPageWidth = 595;
    static constexpr int kPageHeight = 842;
    static constexpr int kInset = 48;

    static ExportBytes render(const NoteDocument& document);

    // Failure keys: the PDF output could not be set up; a page would receive no text.
    static constexpr char kContextFailedKey[] = "ui.7faa2a66767bc946";
    static constexpr char kPageTakesNoTextKey[] = "ui.5a824aabca741117";
};
