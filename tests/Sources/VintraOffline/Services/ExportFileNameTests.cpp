// ctest-label: ui
#include "Services/ExportFileName.h"

#include <gtest/gtest.h>

namespace {

const QString kStem = QStringLiteral("New lecture");

TEST(ExportFileName, ReplacesSeparatorsAndStripsControlCharacters) {
    struct Case {
        QString title;
        QString extension;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Week 3: A/B"), QStringLiteral("docx"), QStringLiteral("Week 3- A-B.docx")},
        {QStringLiteral("Week 3: A/B"), QStringLiteral("pdf"), QStringLiteral("Week 3- A-B.pdf")},
        {QStringLiteral("Week 1: Intro/Overview"), QStringLiteral("pdf"),
         QStringLiteral("Week 1- Intro-Overview.pdf")},
        {QStringLiteral("Line\nbreak\tand\x01 bell\x7f"), QStringLiteral("md"),
         QStringLiteral("Linebreakand bell.md")},
        {QStringLiteral("微积分 第三讲"), QStringLiteral("txt"), QStringLiteral("微积分 第三讲.txt")},
        {QString(), QStringLiteral("pdf"), QStringLiteral("New lecture.pdf")},
        {QStringLiteral("  \n\t "), QStringLiteral("pdf"), QStringLiteral("New lecture.pdf")},
        {QStringLiteral("\x02\x03"), QStringLiteral("docx"), QStringLiteral("New lecture.docx")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exportFileName(c.title, c.extension, kStem), c.expected) << c.title.toStdString();
    }
}

TEST(ExportFileName, NeverHiddenAndFreeOfFormatCharacters) {
    struct Case {
        QString title;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral(".env"), QStringLiteral("env.pdf")},
        {QStringLiteral("...notes"), QStringLiteral("notes.pdf")},
        {QStringLiteral("..."), QStringLiteral("New lecture.pdf")},
        {QStringLiteral("Week 3. Limits"), QStringLiteral("Week 3. Limits.pdf")},  // inner dots stay
        // Right-to-left override: the name would read "Lecture fdp.exe" reversed on screen.
        {QStringLiteral("Lecture \u202Eexe.pdf"), QStringLiteral("Lecture exe.pdf.pdf")},
        {QStringLiteral("\u202E.env"), QStringLiteral("env.pdf")},  // a dot behind a control is still leading
        {QStringLiteral("a\u200Bb\u200Ec\u2066d\u2069\uFEFFe\u00ADf"), QStringLiteral("abcdef.pdf")},
        {QStringLiteral("tag\U000E0041\U000E007F"), QStringLiteral("tag.pdf")},  // Cf beyond the BMP
        // Zero-width joiners are format characters too: a family emoji comes apart into its people.
        {QStringLiteral("\U0001F468\u200D\U0001F469"), QStringLiteral("\U0001F468\U0001F469.pdf")},
        {QStringLiteral("\u202E\u200B"), QStringLiteral("New lecture.pdf")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exportFileName(c.title, QStringLiteral("pdf"), kStem), c.expected) << c.title.toStdString();
    }
}

TEST(ExportFileName, CutsLongTitlesAtGraphemeBoundaryWithinTwoHundredBytes) {
    // "e" + combining acute is one grapheme of three UTF-8 bytes; 67 of them are 201 bytes.
    QString accented;
    for (int i = 0; i < 67; ++i) accented += QStringLiteral("e\u0301");
    const QString name = exportFileName(accented, QStringLiteral("pdf"), kStem);
    const QString stem = name.chopped(4);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
    EXPECT_LE(stem.toUtf8().size(), kExportFileNameMaxStemBytes);
    EXPECT_EQ(stem, accented.left(66 * 2)) << "a combining mark must not be split from its base";

    // A thumbs-up with a skin tone (one grapheme of two code points, 8 bytes) straddling the limit is
    // dropped whole, though its first code point alone would fit. (A family emoji would not do: its
    // zero-width joiners are format characters, removed before the cut.)
    const QString thumbsUp = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString title = QString(195, QLatin1Char('a')) + thumbsUp;
    EXPECT_EQ(exportFileName(title, QStringLiteral("md"), kStem), QString(195, QLatin1Char('a')) + ".md");

    const QString exact(200, QLatin1Char('x'));
    EXPECT_EQ(exportFileName(exact, QStringLiteral("txt"), kStem), exact + ".txt");
}

}  // namespace
