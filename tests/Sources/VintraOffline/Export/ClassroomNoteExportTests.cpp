#include "Export/ClassroomNoteExport.h"

#include "GuiApplicationFixture.h"
#include "ZuvuruvUdar/L10n.h"

#include <gtest/gtest.h>

namespace {

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

Transcript record(const QString& source, const QString& translation, double offset, bool important = false,
                  Transcript::State state = Transcript::State::complete) {
    Transcript r = Transcript::create(source, translation, offset, 1.0);
    r.important = important;
    r.state = state;
    return r;
}

Lecture lecture(LectureLanguage source = LectureLanguage::English,
                LectureLanguage target = LectureLanguage::Chinese) {
    Lecture l = Lecture::create(QStringLiteral("Week 3: A/B"));
    l.sourceLanguage = source;
    l.targetLanguage = target;
    l.records = {record("first", "第一", 3725.9, true), record("", "", -4),
                 record("pending", "x", 10, false, Transcript::State::pending),
                 record("failed", "y", 11, true, Transcript::State::failed), record("third", "", 20)};
    return l;
}

QStringList texts(const NoteDocument& document) {
    QStringList out;
    for (const NoteParagraph& p : document.paragraphs) out << p.text;
    return out;
}

class ClassroomNoteExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApplication(); }
};

TEST_F(ClassroomNoteExportTest, RecordsFollowContentAndImportantOnly) {
    const QString star = t("ui.293a6c4733ecdacd");
    struct Case {
        const char* name;
        bool importantOnly;
        NoteExportContent content;
        LectureLanguage target;
        QStringList records;  // paragraphs after the records heading
    };
    const Case cases[] = {
        {"bilingual",
         false,
         NoteExportContent::bilingual,
         LectureLanguage::Chinese,
         {"01:02:05" + star, "first", "第一", "00:00", "", "00:20", "third"}},
        {"bilingual, equal languages",
         false,
         NoteExportContent::bilingual,
         LectureLanguage::English,
         {"01:02:05" + star, "first", "00:00", "", "00:20", "third"}},
        {"translation",
         false,
         NoteExportContent::translation,
         LectureLanguage::Chinese,
         {"01:02:05" + star, "第一", "00:00", "00:20"}},
        {"source",
         false,
         NoteExportContent::source,
         LectureLanguage::Chinese,
         {"01:02:05" + star, "first", "00:00", "", "00:20", "third"}},
        {"important only",
         true,
         NoteExportContent::source,
         LectureLanguage::Chinese,
         {"01:02:05" + star, "first"}},
    };
    for (const Case& c : cases) {
        const NoteDocument document = ClassroomNoteExport::document(
            lecture(LectureLanguage::English, c.target), c.importantOnly, c.content, false);
        const QStringList all = texts(document);
        ASSERT_GE(all.size(), 3) << c.name;
        EXPECT_EQ(all[0], "Week 3: A/B") << c.name;
        EXPECT_EQ(document.paragraphs[0].pointSize, 22);
        EXPECT_TRUE(document.paragraphs[0].bold);
        EXPECT_EQ(all.mid(3), c.records) << c.name;
    }
    Lecture none = lecture();
    for (Transcript& r : none.records) r.important = false;
    const QStringList onlyHeading =
        texts(ClassroomNoteExport::document(none, true, NoteExportContent::bilingual, false));
    EXPECT_EQ(onlyHeading.last(), t("ui.d703fb3ad03a264a"));
}

TEST_F(ClassroomNoteExportTest, SummaryOrderAndHeadings) {
    Lecture l = lecture();
    LectureSummary summary;
    summary.source.overview = "source overview";
    summary.source.keyPoints = {"point"};
    summary.source.terms = {SummaryContent::Term{"FFT", "fast transform"}};
    summary.translation.overview = "译文概述";
    l.summary = summary;

    const QStringList bilingual =
        texts(ClassroomNoteExport::document(l, false, NoteExportContent::bilingual, true));
    const QStringList expectedStart = {t("ui.01257d6a7dc64379"),
                                       "译文概述",
                                       "Summary",
                                       "source overview",
                                       t("ui.de981e0dfc57dd12"),
                                       "\u2022 point",
                                       t("ui.0372671e56ac804c"),
                                       "\u2022 FFT\uFF1A"
                                       "fast transform"};
    EXPECT_EQ(bilingual.mid(2, expectedStart.size()), expectedStart);

    const QStringList source =
        texts(ClassroomNoteExport::document(l, false, NoteExportContent::source, true));
    EXPECT_EQ(source[2], "Summary");
    EXPECT_FALSE(source.contains(t("ui.01257d6a7dc64379")));

    l.targetLanguage = l.sourceLanguage;
    const QStringList equal =
        texts(ClassroomNoteExport::document(l, false, NoteExportContent::bilingual, true));
    EXPECT_FALSE(equal.contains("Summary"));
    EXPECT_FALSE(texts(ClassroomNoteExport::document(l, false, NoteExportContent::bilingual, false))
                     .contains("译文概述"));
}

TEST_F(ClassroomNoteExportTest, AllFourFormatsAreProduced) {
    Lecture empty = Lecture::create(QStringLiteral("Empty"));
    const ExportBytes text = ClassroomNoteExport::bytes(ClassroomExportFormat::txt, empty, false,
                                                        NoteExportContent::bilingual, false);
    ASSERT_TRUE(text.ok());
    const QStringList lines = QString::fromUtf8(text.bytes).split('\n');
    ASSERT_EQ(lines.size(), 4) << "title, meta line, records heading, each ended by a line feed";
    EXPECT_EQ(lines[0], "Empty");
    EXPECT_EQ(lines[2], t("ui.f6fc8322cf7e1667"));
    EXPECT_EQ(lines[3], "");

    const Lecture full = lecture();
    const ExportBytes md = ClassroomNoteExport::bytes(ClassroomExportFormat::md, full, false,
                                                      NoteExportContent::bilingual, true);
    ASSERT_TRUE(md.ok());
    EXPECT_TRUE(md.bytes.startsWith("# Week 3: A/B\n"));
    const ExportBytes docx = ClassroomNoteExport::bytes(ClassroomExportFormat::docx, full, false,
                                                        NoteExportContent::bilingual, true);
    ASSERT_TRUE(docx.ok());
    EXPECT_TRUE(docx.bytes.startsWith("PK"));
    const ExportBytes pdf = ClassroomNoteExport::bytes(ClassroomExportFormat::pdf, full, false,
                                                       NoteExportContent::bilingual, true);
    ASSERT_TRUE(pdf.ok());
    EXPECT_TRUE(pdf.bytes.startsWith("%PDF-"));
    for (const ExportBytes* result : {&text, &docx, &pdf}) {
        EXPECT_FALSE(result->bytes.contains("pending")) << "only completed records are exported";
    }
}

}  // namespace
