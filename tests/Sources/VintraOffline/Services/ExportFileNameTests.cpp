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

TEST(ExportFileName, CutsLongTitlesAtGraphemeBoundaryWithinTwoHundredBytes) {
    // "e" + combining acute is one grapheme of three UTF-8 bytes; 67 of them are 201 bytes.
    QString accented;
    for (int i = 0; i < 67; ++i) accented += QStringLiteral("e\u0301");
    const QString name = exportFileName(accented, QStringLiteral("pdf"), kStem);
    const QString stem = name.chopped(4);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
    EXPECT_LE(stem.toUtf8().size(), kExportFileNameMaxStemBytes);
    EXPECT_EQ(stem, accented.left(66 * 2)) << "a combining mark must not be split from its base";

    // A family emoji (one grapheme, 25 bytes) straddling the limit is dropped whole.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString title = QString(190, QLatin1Char('a')) + family;
    EXPECT_EQ(exportFileName(title, QStringLiteral("md"), kStem), QString(190, QLatin1Char('a')) + ".md");

    const QString exact(200, QLatin1Char('x'));
    EXPECT_EQ(exportFileName(exact, QStringLiteral("txt"), kStem), exact + ".txt");
}

}  // namespace
