#include "Export/PdfNoteRenderer.h"

#include "GuiApplicationFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString tool(const char* variable, const char* fallback) {
    const QString configured = qEnvironmentVariable(variable);
    return configured.isEmpty() ? QString::fromLatin1(fallback) : configured;
}

// Runs a poppler tool to completion and returns its standard output.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

class PdfNoteRendererTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApplication(); }

    QString save(const QByteArray& bytes) {
        const QString path = directory.filePath(QStringLiteral("notes.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString info(const QString& path) {
        return QString::fromUtf8(run(tool("VINTRA_PDFINFO", "pdfinfo"), {path}));
    }
    QString text(const QString& path) {
        return QString::fromUtf8(run(tool("VINTRA_PDFTOTEXT", "pdftotext"), {"-enc", "UTF-8", path, "-"}));
    }
    int pages(const QString& info) {
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    QTemporaryDir directory;
};

NoteDocument shortDocument() {
    NoteDocument document;
    document.append(QStringLiteral("Signals and Systems"), 22, true);
    document.append(QStringLiteral("<b>not bold</b> **not markdown** &amp;"), 11);
    document.append(QStringLiteral("傅里叶变换"), 11);
    document.append(QStringLiteral("تحويل فورييه"), 11);
    return document;
}

NoteDocument longLecture() {
    NoteDocument document;
    document.append(QStringLiteral("A long lecture"), 22, true);
    for (int i = 0; i < 400; ++i) {
        document.append(
            QStringLiteral("%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
            12, true);
        document.append(
            QStringLiteral("Sentence %1 of the lecture, long enough to wrap across the frame of the page "
                           "at least once when it is laid out at eleven points.")
                .arg(i),
            11);
    }
    return document;
}

TEST_F(PdfNoteRendererTest, ShortDocumentIsOneA4PageWithPlainText) {
    const ExportBytes result = PdfNoteRenderer::render(shortDocument());
    ASSERT_TRUE(result.ok()) << result.errorKey.toStdString();
    ASSERT_TRUE(result.bytes.startsWith("%PDF-"));
    const QString path = save(result.bytes);
    const QString pdfInfo = info(path);
    EXPECT_EQ(pages(pdfInfo), 1) << pdfInfo.toStdString();
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts"))))
        << pdfInfo.toStdString();
    const QString box = QString::fromUtf8(run(tool("VINTRA_PDFINFO", "pdfinfo"), {"-box", path}));
    EXPECT_TRUE(box.contains(
        QRegularExpression(QStringLiteral("MediaBox:\\s+0\\.00\\s+0\\.00\\s+595\\.00\\s+842\\.00"))))
        << box.toStdString();

    const QString extracted = text(path);
    EXPECT_TRUE(extracted.contains(QStringLiteral("<b>not bold</b> **not markdown** &amp;")))
        << extracted.toStdString();
    // Exactly, not normalised: 里 must not come out as its Kangxi twin U+2FA5.
    EXPECT_TRUE(extracted.contains(QStringLiteral("傅里叶变换")))
        << extracted.toStdString();
}

TEST_F(PdfNoteRendererTest, TextStartsInsideTheFortyEightPointFrame) {
    const QString path = save(PdfNoteRenderer::render(shortDocument()).bytes);
    const QString boxes = QString::fromUtf8(run(tool("VINTRA_PDFTOTEXT", "pdftotext"), {"-bbox", path, "-"}));
    // The first word's box: xMin and yMin (from the top) must lie just inside the 48-point inset.
    const auto match =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"")).match(boxes);
    ASSERT_TRUE(match.hasMatch()) << boxes.toStdString();
    EXPECT_NEAR(match.captured(1).toDouble(), 48.0, 3.0);
    EXPECT_GE(match.captured(2).toDouble(), 47.0);
    EXPECT_LT(match.captured(2).toDouble(), 60.0);
}

TEST_F(PdfNoteRendererTest, LongLectureFlowsOverSeveralPagesKeepingEveryLine) {
    const ExportBytes result = PdfNoteRenderer::render(longLecture());
    ASSERT_TRUE(result.ok());
    const QString path = save(result.bytes);
    const int count = pages(info(path));
    EXPECT_GT(count, 5);
    const QString extracted = text(path);
    EXPECT_TRUE(extracted.contains(QStringLiteral("Sentence 0 of")));
    EXPECT_TRUE(extracted.contains(QStringLiteral("Sentence 399 of")));
    EXPECT_EQ(extracted.count(QStringLiteral("\f")), count) << "one form feed per page";
    // No sentence is lost or duplicated at a page break.
    EXPECT_EQ(extracted.count(QRegularExpression(QStringLiteral("Sentence \\d+ of"))), 400);
}

TEST_F(PdfNoteRendererTest, RenderedPageIsNotBlank) {
    const QString path = save(PdfNoteRenderer::render(shortDocument()).bytes);
    const QString prefix = directory.filePath(QStringLiteral("page"));
    run(tool("VINTRA_PDFTOPPM", "pdftoppm"), {"-png", "-r", "50", "-singlefile", path, prefix});
    const QImage image(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_NEAR(double(image.width()) / image.height(), 595.0 / 842.0, 0.01);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    }
    EXPECT_GT(dark, 50) << "the page has no visible text";
    // The inset frame stays white: nothing is drawn within the outer 40 points at 50 dpi (about 27 px).
    const int edge = 40 * 50 / 72;
    for (int x = 0; x < image.width(); ++x) EXPECT_GT(qGray(image.pixel(x, edge / 2)), 200);
}

TEST_F(PdfNoteRendererTest, EveryLengthGivesAPdfWithTextOnEveryPage) {
    // At some lengths (27, 53, ... one-line paragraphs) only the last paragraph's spacing crosses the
    // frame: that must not count as a page of its own.
    NoteDocument document;
    for (int paragraphs = 1; paragraphs <= 60; ++paragraphs) {
        document.append(QStringLiteral("Paragraph %1").arg(paragraphs), 11);
        const ExportBytes result = PdfNoteRenderer::render(document);
        ASSERT_TRUE(result.ok()) << paragraphs << " paragraphs: " << result.errorKey.toStdString();
        const QStringList pageTexts = text(save(result.bytes)).split(u'\f');
        ASSERT_GE(pageTexts.size(), 2) << paragraphs;
        for (qsizetype page = 0; page + 1 < pageTexts.size(); ++page)
            EXPECT_FALSE(pageTexts[page].trimmed().isEmpty()) << paragraphs << " paragraphs, page " << page;
        EXPECT_TRUE(pageTexts[pageTexts.size() - 2].contains(QStringLiteral("Paragraph %1").arg(paragraphs)))
            << paragraphs;
    }
}

TEST_F(PdfNoteRendererTest, ExtractedTextIsTheDocumentsOwnTextInTheChosenFaces) {
    // 里 and 子 share their glyphs with Kangxi radicals, spaces with the tab, and Arabic is drawn in
    // joined forms and the lam-alef ligature: the extracted text must still be the source, compared
    // without any normalisation.
    const QStringList lines = {
        QStringLiteral("傅里叶变换和孩子们"),
        QStringLiteral("Signals and systems, week 3"),
        QStringLiteral("تحويل فورييه"),
        QStringLiteral("لا إله"),
        QStringLiteral("中文在阿拉伯文之下。"),
    };
    NoteDocument document;
    for (const QString& line : lines) document.append(line, 11);
    const ExportBytes result = PdfNoteRenderer::render(document);
    ASSERT_TRUE(result.ok());
    const QString path = save(result.bytes);
    const QString extracted = text(path);
    for (const QString& line : lines) {
        EXPECT_TRUE(extracted.contains(line)) << line.toStdString() << " in:\n" << extracted.toStdString();
    }
    EXPECT_FALSE(extracted.contains(QChar(0x2FA5))) << "a Kangxi radical";
    EXPECT_FALSE(extracted.contains(QRegularExpression(QStringLiteral("[\uFB50-\uFDFF\uFE70-\uFEFF]"))))
        << "Arabic presentation forms";

    const QString fonts = QString::fromUtf8(run(tool("VINTRA_PDFFONTS", "pdffonts"), {path}));
    EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSansCJKsc-"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSansArabic-"))) << fonts.toStdString();
    EXPECT_FALSE(fonts.contains(QStringLiteral("CJKjp"))) << fonts.toStdString();
}

TEST_F(PdfNoteRendererTest, LineTallerThanThePageFails) {
    NoteDocument document;
    document.append(QStringLiteral("Huge"), 2000, true);
    document.append(QStringLiteral("after"), 11);
    const ExportBytes result = PdfNoteRenderer::render(document);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.errorKey, QString::fromLatin1(PdfNoteRenderer::kPageTakesNoTextKey));
    EXPECT_TRUE(result.bytes.isEmpty());
}

}  // namespace
