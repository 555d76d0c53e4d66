#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ZuvuruvUdar/AudioSource.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/StrictJson.h"

using nlohmann::json;

namespace {

const char* const lectureId = "6F1C9E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B";
const char* const recordId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// A library with one lecture holding one record with every optional member, and a summary.
json fullLibrary() {
    json term = {{"term", "t"}, {"definition", "d"}};
    json content = {{"overview", "o"},
                    {"keyPoints", {"k"}},
                    {"terms", {term}},
                    {"actionItems", json::array()},
                    {"openQuestions", {"q"}}};
    json record = {{"id", recordId},
                   {"createdAt", 10.25},
                   {"source", "hello"},
                   {"translation", "你好"},
                   {"important", true},
                   {"offset", 1.5},
                   {"duration", 2},
                   {"audioFile", "A.wav"},
                   {"recordingFile", "r.wav"},
                   {"recordingOffset", 0.5},
                   {"recognitionSourceLanguage", "English"},
                   {"recognitionTargetLanguage", "Chinese"},
                   {"state", "failed"},
                   {"error", "boom"}};
    json lecture = {{"id", lectureId},
                    {"title", "Physics"},
                    {"createdAt", 700000000.125},
                    {"sourceLanguage", "English"},
                    {"targetLanguage", "Chinese"},
                    {"records", {record}},
                    {"summary",
                     {{"source", content},
                      {"translation", content},
                      {"generatedAt", 5},
                      {"sourceCount", 1},
                      {"sourceFingerprint", "f"}}},
                    {"recordingFiles", {"r.wav"}},
                    {"recordedDuration", 3.5},
                    {"isDemo", false}};
    return {{"schemaVersion", 1}, {"lectures", {lecture}}, {"selectedID", lectureId}};
}

Transcript record(Transcript::State state, const QString& source, const QString& translation) {
    Transcript r = Transcript::create(source, translation, 0, 1);
    r.state = state;
    return r;
}

}  // namespace

TEST(LibraryModel, AnEmptyLibraryHasExactlyTwoMembers) {
    EXPECT_EQ(Library().toJson(), json::parse(R"({"lectures":[],"schemaVersion":1})"));
}

TEST(LibraryModel, EveryMemberRoundTrips) {
    const Library library = Library::fromJson(fullLibrary());
    ASSERT_EQ(library.lectures.size(), 1);
    const Transcript& r = library.lectures[0].records[0];
    EXPECT_EQ(r.state, Transcript::State::failed);
    EXPECT_EQ(r.error, QString("boom"));
    EXPECT_EQ(r.recognitionTargetLanguage, LectureLanguage::Chinese);
    EXPECT_EQ(r.duration, 2.0);  // a number member accepts a JSON integer
    EXPECT_EQ(library.toJson(), fullLibrary());
    EXPECT_EQ(Library::fromJson(library.toJson()), library);
}

TEST(LibraryModel, StrictDecoding) {
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool decodes;
    };
    auto lecture = [](json& j) -> json& { return j["lectures"][0]; };
    auto rec = [&](json& j) -> json& { return lecture(j)["records"][0]; };
    const Case cases[] = {
        {"unknown members are ignored",
         [&](json& j) {
             j["extra"] = 1;
             rec(j)["more"] = {1, 2};
         },
         true},
        {"schema version 2 decodes (the store refuses it)", [](json& j) { j["schemaVersion"] = 2; }, true},
        {"a selection naming no lecture", [](json& j) { j["selectedID"] = recordId; }, true},
        {"null optional reads as absent", [&](json& j) { rec(j)["error"] = nullptr; }, true},
        {"missing optional", [&](json& j) { rec(j).erase("recordingOffset"); }, true},
        {"lower-case UUID", [&](json& j) { lecture(j)["id"] = QString(lectureId).toLower().toStdString(); },
         true},
        {"missing state", [&](json& j) { rec(j).erase("state"); }, false},
        {"missing offset", [&](json& j) { rec(j).erase("offset"); }, false},
        {"missing isDemo", [&](json& j) { lecture(j).erase("isDemo"); }, false},
        {"null required", [&](json& j) { lecture(j)["title"] = nullptr; }, false},
        {"string offset", [&](json& j) { rec(j)["offset"] = "1.5"; }, false},
        {"number title", [&](json& j) { lecture(j)["title"] = 3; }, false},
        {"lower-case language", [&](json& j) { lecture(j)["sourceLanguage"] = "english"; }, false},
        {"unknown state", [&](json& j) { rec(j)["state"] = "done"; }, false},
        {"braced UUID", [&](json& j) { rec(j)["id"] = std::string("{") + recordId + "}"; }, false},
        {"fractional sourceCount", [&](json& j) { lecture(j)["summary"]["sourceCount"] = 1.5; }, false},
        {"integral sourceCount as 1.0", [&](json& j) { lecture(j)["summary"]["sourceCount"] = 1.0; }, true},
        {"a term without definition",
         [&](json& j) { lecture(j)["summary"]["source"]["terms"][0].erase("definition"); }, false},
        {"boolean as integer", [&](json& j) { rec(j)["important"] = 1; }, false},
        {"records not an array", [&](json& j) { lecture(j)["records"] = json::object(); }, false},
        {"missing selectedID", [](json& j) { j.erase("selectedID"); }, true},
        {"missing lectures", [](json& j) { j.erase("lectures"); }, false},
    };
    for (const Case& c : cases) {
        json document = fullLibrary();
        c.edit(document);
        if (c.decodes) {
            EXPECT_NO_THROW(Library::fromJson(document)) << c.name;
        } else {
            EXPECT_THROW(Library::fromJson(document), JsonDecodeError) << c.name;
        }
    }
}

TEST(LibraryModel, LowerCaseIdsAreWrittenBackInUpperCase) {
    json document = fullLibrary();
    document["lectures"][0]["id"] = QString(lectureId).toLower().toStdString();
    EXPECT_EQ(Library::fromJson(document).toJson()["lectures"][0]["id"], lectureId);
}

TEST(LibraryModel, EncodingRefusesNonFiniteNumbers) {
    Library library;
    Lecture lecture = Lecture::create("x");
    lecture.records.append(Transcript::create("a", "b", std::nan(""), 1));
    library.lectures.append(lecture);
    EXPECT_THROW(library.toJson(), JsonEncodeError);
    library.lectures[0].records[0].offset = 0;
    library.lectures[0].recordedDuration = INFINITY;
    EXPECT_THROW(library.toJson(), JsonEncodeError);
}

TEST(LibraryModel, NewLecturesAndRecordsHaveTheirInitialValues) {
    const Lecture a = Lecture::create("");
    const Lecture b = Lecture::create("");
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.title, "");
    EXPECT_EQ(a.sourceLanguage, LectureLanguage::English);
    EXPECT_EQ(a.targetLanguage, LectureLanguage::Chinese);
    EXPECT_TRUE(a.records.isEmpty() && a.recordingFiles.isEmpty() && !a.summary && !a.isDemo);
    EXPECT_EQ(a.recordedDuration, 0);
    const Transcript r = Transcript::create("s", "t", 1, 2);
    EXPECT_EQ(r.state, Transcript::State::complete);
    EXPECT_FALSE(r.important || r.audioFile || r.error || r.recordingOffset);
}

TEST(LibraryModel, CompletedImportantCountAndFingerprint) {
    Lecture lecture = Lecture::create("L");
    lecture.records = {
        record(Transcript::State::complete, "a:1", "A"), record(Transcript::State::pending, "b", "B"),
        record(Transcript::State::complete, "c", "C\nD"), record(Transcript::State::failed, "d", "D")};
    lecture.records[1].important = true;
    lecture.records[3].important = true;
    const QList<Transcript> completed = lecture.completed();
    ASSERT_EQ(completed.size(), 2);
    EXPECT_EQ(completed[0].id, lecture.records[0].id);
    EXPECT_EQ(lecture.importantCount(), 2);
    EXPECT_EQ(lecture.fingerprint(), canonicalUuidText(lecture.records[0].id) + ":a:1:A\n" +
                                         canonicalUuidText(lecture.records[2].id) + ":c:C\nD");
    EXPECT_EQ(Lecture::create("empty").fingerprint(), "");
}

TEST(LibraryModel, SummaryStaleness) {
    Lecture lecture = Lecture::create("L");
    EXPECT_FALSE(lecture.summaryIsStale());
    lecture.summary = LectureSummary::create({}, {}, 0, "");
    EXPECT_FALSE(lecture.summaryIsStale());  // no completed records, empty fingerprint
    lecture.records = {record(Transcript::State::complete, "a", "A"),
                       record(Transcript::State::complete, "c", "C")};
    lecture.summary->sourceFingerprint = lecture.fingerprint();
    EXPECT_FALSE(lecture.summaryIsStale());
    lecture.records[1].translation = "changed";
    EXPECT_TRUE(lecture.summaryIsStale());
    lecture.records[1].translation = "C";
    EXPECT_FALSE(lecture.summaryIsStale());
    lecture.records[0].important = true;
    EXPECT_FALSE(lecture.summaryIsStale());
}

TEST(LibraryModel, SearchMatches) {
    Lecture lecture = Lecture::create("Introduction to Quantum Physics");
    lecture.records = {record(Transcript::State::failed, "source", "une traduction élevée")};
    struct Case {
        QString query;
        bool matches;
    };
    const Case cases[] = {
        {"", true},
        {"  \n\t ", true},
        {"quantum", true},
        {" \n quantum\u2028", true},
        {"quantum physics", true},
        {"physics quantum", false},
        {"traduction", true},  // found only in a failed record's translation
        {QString::fromUtf8("ÉLEVÉE"), true},
        {"elevee", false},                                // accents are significant
        {QString::fromUtf8("e\u0301leve\u0301e"), true},  // a decomposed query finds precomposed text
        {QString::fromUtf8("ｑｕａｎｔｕｍ"), false},     // so is character width
    };
    for (const Case& c : cases) EXPECT_EQ(lecture.matches(c.query), c.matches) << c.query.toStdString();
}

TEST(LibraryModel, SearchHitsAreWholeCharacters) {
    struct Case {
        QString text;
        QString query;
        bool matches;
    };
    const Case cases[] = {
        // Decomposed text composes under NFC: the base letter alone is no longer in it.
        {QString::fromUtf8("cafe\u0301 au lait"), "cafe", false},
        {QString::fromUtf8("cafe\u0301 au lait"), QString::fromUtf8("caf\u00E9"), true},
        {QString::fromUtf8("CAFE\u0301"), QString::fromUtf8("caf\u00E9"), true},
        // No precomposed letter exists: the hit would end between the letter and its mark.
        {QString::fromUtf8("q\u0307 and more"), "q", false},
        {QString::fromUtf8("q\u0307 and more"), QString::fromUtf8("q\u0307"), true},
        {QString::fromUtf8("aq q\u0307"), "q", true},  // a later or earlier whole hit still counts
        {QString::fromUtf8("q\u0307 q"), "q", true},
        {QString::fromUtf8("\U0001F44D\U0001F3FD"), QString::fromUtf8("\U0001F44D"), false},
        {QString::fromUtf8("\u0915\u093F"), QString::fromUtf8("\u0915"), false},
    };
    for (const Case& c : cases) {
        const Lecture lecture = Lecture::create(c.text);
        EXPECT_EQ(lecture.matches(c.query), c.matches) << c.text.toStdString() << " / " << c.query.toStdString();
    }
}

TEST(LibraryModel, EqualityIsMemberWiseWithCanonicalTexts) {
    Lecture a = Lecture::create(QString::fromUtf8("caf\u00E9"));
    Lecture b = a;
    b.title = QString::fromUtf8("cafe\u0301");
    EXPECT_EQ(a, b);
    b.recordedDuration = 1;
    EXPECT_FALSE(a == b);
}

TEST(LibraryModel, Enumerations) {
    EXPECT_EQ(allLectureLanguages().size(), 14);
    EXPECT_EQ(allLectureLanguages().first(), LectureLanguage::automatic);
    EXPECT_EQ(allLectureLanguages().last(), LectureLanguage::Thai);
    EXPECT_EQ(lectureLanguageRawValue(LectureLanguage::automatic), "auto");
    EXPECT_EQ(lectureLanguageFromRawValue(u"Thai"), LectureLanguage::Thai);
    EXPECT_FALSE(lectureLanguageFromRawValue(u"thai").has_value());
    EXPECT_EQ(allAudioSources(),
              (QList<AudioSource>{AudioSource::microphone, AudioSource::system, AudioSource::mixed}));
    EXPECT_FALSE(audioSourceFromRawValue(u"Microphone").has_value());
    EXPECT_EQ(audioSourceSymbol(AudioSource::system), "desktopcomputer");
    EXPECT_EQ(transcriptStateFromRawValue(u"pending"), Transcript::State::pending);
    EXPECT_FALSE(lectureLanguageTitle(LectureLanguage::German).isEmpty());
}
