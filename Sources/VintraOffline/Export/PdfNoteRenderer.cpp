#include "Export/PdfNoteRenderer.h"

#include "Export/PdfTextMapping.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Layout runs at the writer's resolution so that glyph positions are exact; lengths are given in points.
constexpr int kResolution = 600;
constexpr double kUnitsPerPoint = kResolution / 72.0;

double units(double points) {
    return points * kUnitsPerPoint;
}

// Block spacings of a text document are given in pixels of a 96-dpi screen; the layout scales them to the
// paint device itself.
double layoutPixels(double points) {
    return points * 96.0 / 72.0;
}

// An explicit family list, so that Chinese is set in the simplified Chinese face of Noto CJK (left to
// itself, the font fallback picks the Japanese one, whose forms differ) and Arabic in Noto Sans Arabic.
QFont noteFont(const NoteParagraph& paragraph) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans Arabic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(std::max(1.0, paragraph.pointSize));
    font.setWeight(paragraph.bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

void fill(QTextDocument& textDocument, const NoteDocument& document) {
    QTextCursor cursor(&textDocument);
    bool first = true;
    for (const NoteParagraph& paragraph : document.paragraphs) {
        QTextBlockFormat block;
        block.setLineHeight(layoutPixels(kNoteLineSpacing), QTextBlockFormat::LineDistanceHeight);
        block.setBottomMargin(layoutPixels(kNoteParagraphSpacing));
        block.setLayoutDirection(noteParagraphIsRightToLeft(paragraph.text) ? Qt::RightToLeft
                                                                            : Qt::LeftToRight);
        QTextCharFormat characters;
        characters.setFont(noteFont(paragraph));
        characters.setForeground(Qt::black);
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(characters);
            first = false;
        } else {
            cursor.insertBlock(block, characters);
        }
        // insertText takes the characters literally: no HTML or Markdown is ever interpreted. Line feeds
        // inside a text become paragraph breaks with the same formats.
        cursor.insertText(paragraph.text, characters);
    }
}

// Where each laid-out line goes: its page and its position within that page's frame. The document is
// paginated by the layout (a line never straddles a page break), so a line belongs to the page its top
// lies on, and the pages are exactly those that lines lie on. (QTextDocument::pageCount() is not used:
// it counts the last paragraph's bottom spacing too, and when only that spacing crosses the frame it
// reports a page no line is on.)
struct PlacedLine {
    QTextLine line;
    int page = 0;
    QPointF blockOrigin;  // of the line's block, relative to the top of the line's page
};

// Returns the lines in document order, or nothing when a line is taller than the frame and so can never
// be placed on a page.
std::optional<QList<PlacedLine>> placeLines(QTextDocument& textDocument, double frameHeight,
                                            PdfTextMapping& mapping) {
    QList<PlacedLine> placed;
    QAbstractTextDocumentLayout* layout = textDocument.documentLayout();
    for (QTextBlock block = textDocument.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        QTextLayout* textLayout = block.layout();
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const QTextLine line = textLayout->lineAt(i);
            if (line.height() > frameHeight) return std::nullopt;
            mapping.addLine(line, block.text());
            const double top = blockRect.top() + line.y();
            const int page = std::max(0, int(std::floor(top / frameHeight)));
            placed.append(PlacedLine{line, page, blockRect.topLeft() - QPointF(0, page * frameHeight)});
        }
    }
    return placed;
}

}  // namespace

ExportBytes PdfNoteRenderer::render(const NoteDocument& document) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return ExportBytes::failure(kContextFailedKey);

    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    writer.setCreator(QString());
    // A4 as whole points, with no margins of the writer's own: the frame inset is drawn here.
    const QPageSize a4(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!writer.setPageLayout(QPageLayout(a4, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)))) {
        return ExportBytes::failure(kContextFailedKey);
    }

    const QSizeF frame(units(kPageWidth - 2 * kInset), units(kPageHeight - 2 * kInset));
    QTextDocument textDocument;
    textDocument.documentLayout()->setPaintDevice(&writer);
    textDocument.setDocumentMargin(0);
    textDocument.setPageSize(frame);
    fill(textDocument, document);
    PdfTextMapping mapping;
    const std::optional<QList<PlacedLine>> lines = placeLines(textDocument, frame.height(), mapping);
    if (!lines) return ExportBytes::failure(kPageTakesNoTextKey);

    QPainter painter;
    if (!painter.begin(&writer)) return ExportBytes::failure(kContextFailedKey);
    painter.setPen(Qt::black);
    painter.translate(units(kInset), units(kInset));
    // Each line is drawn once, on its own page, so the text of the PDF (search, copy) has no duplicates.
    int currentPage = 0;
    for (const PlacedLine& placed : *lines) {
        while (currentPage < placed.page) {
            if (!writer.newPage()) {
                painter.end();
                return ExportBytes::failure(kContextFailedKey);
            }
            ++currentPage;
        }
        placed.line.draw(&painter, placed.blockOrigin);
    }
    if (!painter.end()) return ExportBytes::failure(kContextFailedKey);
    buffer.close();
    if (bytes.isEmpty()) return ExportBytes::failure(kContextFailedKey);
    return ExportBytes::success(mapping.apply(bytes));
}
