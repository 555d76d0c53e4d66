// ctest-label: capture
#include <gtest/gtest.h>

#include <QUuid>

#include "ZuvuruvUdar/AudioFileNames.h"

namespace {

TEST(AudioFileNames, SegmentNamesAreUpperCaseUuidsWithWavOnly) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav", true},
        {"e621e1f8-c36c-495a-93fc-0c247A3E6E5F.wav", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F.WAV", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5.wav", false},
        {"../library.json", false},
        {"../../etc/passwd.wav", false},
        {"E621E1F8/C36C-495A-93FC-0C247A3E6E5F.wav", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioFileNames::isSegmentName(QString::fromUtf8(c.name)), c.ok) << c.name;
}

TEST(AudioFileNames, RecordingNamesArePlainFileNames) {
    struct Case {
        QString name;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("ui-playback-preview.wav"), true},
        {QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav"), true},
        {QStringLiteral("lecture one.wav"), true},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(".archive.lock"), false},
        {QStringLiteral(".parts"), false},
        {QStringLiteral("a/b.wav"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QString(), false},
        {QString(255, u'x'), true},
        {QString(256, u'x'), false},
        // 128 two-byte characters: 256 UTF-8 bytes although only 128 characters.
        {QString(128, QChar(0x00E9)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioFileNames::isRecordingName(c.name), c.ok) << c.name.toStdString();
}

TEST(AudioFileNames, SegmentNameOfAnIdIsItsCanonicalForm) {
    const QUuid id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    EXPECT_EQ(AudioFileNames::segmentName(id), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav"));
    EXPECT_TRUE(AudioFileNames::isSegmentName(AudioFileNames::segmentName(QUuid::createUuid())));
}

TEST(AudioFileNames, FreshRecordingNamesAreCanonicalAndDistinct) {
    const QString first = AudioFileNames::freshRecordingName();
    EXPECT_TRUE(AudioFileNames::isSegmentName(first)) << first.toStdString();
    EXPECT_TRUE(AudioFileNames::isRecordingName(first)) << first.toStdString();
    EXPECT_NE(AudioFileNames::freshRecordingName(), first);
}

}  // namespace
