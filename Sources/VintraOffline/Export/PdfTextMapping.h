#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>

class QTextLine;

// Makes the text of a finished PDF the document's own text.
//
// Qt's PDF writer gives each glyph the lowest code point whose character map entry reaches it: a
// Chinese 里 shares its glyph with the Kangxi radical U+2FA5 and so is extracted (searched, copied) as
// the radical, Arabic letters in their joined forms come out as presentation forms, and a space of a font
// that also maps the tab comes out as a tab. This collects, while the lines are laid out, which text each
// glyph of each font stands for, and then rewrites the ToUnicode maps of the finished file to it.
class PdfTextMapping {
  public:
    // Records the glyphs of one laid-out line of `blockText` (the text of the line's block).
    void addLine(const QTextLine& line, const QString& blockText);

    // The PDF with every ToUnicode entry of a known glyph mapped to its document text, the lengths and
    // the cross-reference table adjusted. Bytes of another form than the writer's are returned unchanged.
    QByteArray apply(const QByteArray& pdf) const;

  private:
    struct FontGlyphs {
        QRawFont font;
        QHash<quint32, QString> text;  // glyph index -> the characters it stands for
    };
    QString nameOf(const QRawFont& font);
    FontGlyphs& glyphsOf(const QRawFont& font);
    void addCharacters(const QTextLine& line, const QString& blockText);
    void addClusters(const QTextLine& line, const QString& blockText);

    QHash<QString, FontGlyphs> fonts_;         // by PostScript name, as the PDF names its fonts
    QHash<QString, QString> postScriptNames_;  // family + style -> PostScript name
};
