#include "ZuvuruvUdar/NoteExporter.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "CatalogueFixture.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// Fixed texts, so the expected notes read plainly.
void useFixtureCatalogues() {
    static const bool once = [] {
        useCatalogueFixture(
            {{"en.json",
              R"({"export.summary": "Summary", "export.important": "Important", "export.bilingual": "Transcript",
            "export.star": " *", "export.demo": "Demo lecture", "ui.54bf57d075cf81f2": "Source",
            "ui.db9416dee8bb9045": "Translation", "ui.009391ed0b611436": "Bilingual",
            "ui.de981e0dfc57dd12": "Key points", "ui.0372671e56ac804c": "Terms", "ui.e03f3f9c0aa39224": "Action items",
            "ui.2a27fac161c07d61": "Open questions", "ui.d1648bacbc1630a6": "English", "ui.72726d8818f69306": "Chinese"})"}});
        InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
        return true;
    }();
    (void)once;
}

Transcript record(const QString& source, const QString& translation, double offset, bool important = false,
                  Transcript::State state = Transcript::State::complete) {
    Transcript r = Transcript::create(source, translation, offset, 1);
    r.important = important;
    r.state = state;
    return r;
}

Lecture sampleLecture() {
    Lecture lecture = Lecture::create("Optics");
    lecture.records = {record("Light bends.", QString::fromUtf8("光会弯曲。"), 3.7),
                       record("Pending", "x", 5, true, Transcript::State::pending), record("", "", 61, true),
                       record("Lenses focus.", "", 3725.2)};
    return lecture;
}

QString meta(const Lecture& lecture) {
    return L10n::uiFormatted(lecture.createdAt.toDateTime(), UiDateStyle::abbreviated,
                             UiTimeStyle::shortened) +
           QString::fromUtf8(" · English → Chinese");
}

}  // namespace

TEST(NoteExporter, Timecode) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00"},
                          {59.9, "00:59"},
                          {60, "01:00"},
                          {187.4, "03:07"},
                          {3599.99, "59:59"},
                          {3600, "01:00:00"},
                          {3661, "01:01:01"},
                          {3725, "01:02:05"},
                          {360000, "100:00:00"},
                          {-5, "00:00"},
                          {-0.5, "00:00"},
                          {std::nan(""), "00:00"},
                          {-INFINITY, "00:00"},
                          {1e300, "2562047788015215:30:07"},
                          {INFINITY, "2562047788015215:30:07"}};
    for (const Case& c : cases) EXPECT_EQ(NoteExporter::timecode(c.seconds), c.text) << c.seconds;
}

TEST(NoteExporter, BilingualNotesWithoutSummary) {
    useFixtureCatalogues();
    const Lecture lecture = sampleLecture();
    const QString expected = "# Optics\n\n" + meta(lecture) +
                             QString::fromUtf8(
                                 "\n\n## Transcript\n\n"
                                 "### 00:03\n\nLight bends.\n\n光会弯曲。\n\n"
                                 "### 01:01 *\n\n\n\n"
                                 "### 01:02:05\n\nLenses focus.\n");
    EXPECT_EQ(NoteExporter::markdown(lecture, false, NoteExportContent::bilingual, true), expected);
}

TEST(NoteExporter, SourceTranslationAndImportantOnly) {
    useFixtureCatalogues();
    const Lecture lecture = sampleLecture();
    const QString head = "# Optics\n\n" + meta(lecture) + "\n\n";
    EXPECT_EQ(
        NoteExporter::markdown(lecture, false, NoteExportContent::source, false),
        head +
            "## Source\n\n### 00:03\n\nLight bends.\n\n### 01:01 *\n\n\n\n### 01:02:05\n\nLenses focus.\n");
    EXPECT_EQ(NoteExporter::markdown(lecture, false, NoteExportContent::translation, false),
              head + QString::fromUtf8(
                         "## Translation\n\n### 00:03\n\n光会弯曲。\n\n### 01:01 *\n\n### 01:02:05\n"));
    EXPECT_EQ(NoteExporter::markdown(lecture, true, NoteExportContent::translation, false),
              head + "## Important\n\n### 01:01 *\n");
}

TEST(NoteExporter, EqualLanguagesShowNoTranslationsAndOnlyTheTranslatedSummary) {
    useFixtureCatalogues();
    Lecture lecture = sampleLecture();
    lecture.targetLanguage = LectureLanguage::English;
    lecture.records = {record("Hello", "Hello again", 0)};
    SummaryContent translated{"T overview", {"k1"}, {{"lens", "a glass"}}, {}, {"why?"}};
    SummaryContent source{"S overview", {}, {}, {"read"}, {}};
    lecture.summary = LectureSummary::create(source, translated, 1, lecture.fingerprint());
    const QString notes = NoteExporter::markdown(lecture, false, NoteExportContent::bilingual, true);
    const QString summary = QString::fromUtf8(
        "## Summary\n\nT overview\n\n### Key points\n\n- k1\n\n### Terms\n\n- **lens**：a glass\n\n"
        "### Open questions\n\n- why?\n\n");
    EXPECT_TRUE(notes.contains(summary)) << notes.toStdString();
    EXPECT_FALSE(notes.contains("S overview"));
    EXPECT_FALSE(notes.contains("Hello again"));

    lecture.targetLanguage = LectureLanguage::Chinese;
    const QString both = NoteExporter::markdown(lecture, false, NoteExportContent::bilingual, true);
    EXPECT_LT(both.indexOf("T overview"), both.indexOf("S overview"));
    EXPECT_EQ(both.count("## Summary"), 2);
    const QString sourceOnly = NoteExporter::markdown(lecture, false, NoteExportContent::source, true);
    EXPECT_TRUE(sourceOnly.contains("## Summary\n\nS overview\n\n### Action items\n\n- read\n\n"));
    EXPECT_FALSE(sourceOnly.contains("T overview"));
    EXPECT_FALSE(
        NoteExporter::markdown(lecture, false, NoteExportContent::source, false).contains("Summary"));
}

TEST(NoteExporter, AnEmptySummaryAndADemoLecture) {
    useFixtureCatalogues();
    Lecture lecture = Lecture::create("Demo");
    lecture.isDemo = true;
    lecture.summary = LectureSummary::create({}, {}, 0, "");
    EXPECT_EQ(NoteExporter::markdown(lecture, false, NoteExportContent::translation, true),
              "# Demo\n\n" + meta(lecture) + "\n\n> Demo lecture\n\n## Summary\n\n\n\n## Translation\n");
}

TEST(NoteExporter, ContentCases) {
    useFixtureCatalogues();
    EXPECT_EQ(allNoteExportContents().size(), 3);
    EXPECT_EQ(noteExportContentFromRawValue(u"translation"), NoteExportContent::translation);
    EXPECT_FALSE(noteExportContentFromRawValue(u"Source").has_value());
    EXPECT_EQ(noteExportContentTitle(NoteExportContent::bilingual), "Bilingual");
    EXPECT_TRUE(noteExportContentShowsSource(NoteExportContent::bilingual));
    EXPECT_FALSE(noteExportContentShowsTranslation(NoteExportContent::source));
}
