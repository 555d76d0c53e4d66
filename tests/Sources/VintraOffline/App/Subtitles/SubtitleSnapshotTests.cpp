// ctest-label: captions ui
// Real renderings of the subtitle window: each displayed content, the popover, and the window under
// Arabic. VINTRA_SNAPSHOT_DIR, when set, receives the images for a look by eye.
#include "App/Subtitles/CaptionAppearancePopover.h"

#include <QDir>

#include <gtest/gtest.h>

#include "SubtitleWindowTestSupport.h"

namespace {

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

void keep(const QImage& image, const QString& name) {
    const QString directory = qEnvironmentVariable("VINTRA_SNAPSHOT_DIR");
    if (!directory.isEmpty()) image.save(QDir(directory).filePath(name + QStringLiteral(".png")));
}

// The share of pixels whose colour differs from the background's in the middle band of the window, where
// the captions are: a window without captions has almost none.
double captionInk(const QImage& image) {
    const QRgb background = image.pixel(image.width() / 2, image.height() - 30);
    qint64 inked = 0;
    qint64 total = 0;
    for (int y = 60; y < image.height() - 40; y += 2) {
        for (int x = 30; x < image.width() - 30; x += 2) {
            ++total;
            inked += image.pixel(x, y) != background;
        }
    }
    return total == 0 ? 0 : double(inked) / double(total);
}

Lecture bilingualLecture() {
    Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
    const QString sources[] = {QStringLiteral("Today we look at how cells divide."),
                               QStringLiteral("The first phase is called prophase."),
                               QStringLiteral("Chromosomes condense and become visible.")};
    const QString translations[] = {QStringLiteral("今天我们来看细胞是如何分裂的。"),
                                    QStringLiteral("第一个阶段叫做前期。"),
                                    QStringLiteral("染色体凝缩并变得可见。")};
    for (int i = 0; i < 3; ++i) {
        Transcript record = Transcript::create(sources[i], translations[i], i * 4.0, 3.5);
        lecture.records.append(record);
    }
    return lecture;
}

TEST(SubtitleSnapshots, EachDisplayContentShowsCaptions) {
    SubtitleWindowHarness harness(libraryWith({bilingualLecture()}));
    SubtitlePanel* panel = harness.open();
    ASSERT_NE(panel, nullptr);
    double bilingualInk = 0;
    for (const CaptionDisplayContent content : allCaptionDisplayContents()) {
        harness.model->setCaptionDisplayContent(content);
        QCoreApplication::processEvents();
        const QImage image = render(*panel);
        keep(image, QStringLiteral("subtitle-") + captionDisplayContentRawValue(content));
        EXPECT_GT(distinctColours(image), 12) << captionDisplayContentRawValue(content).toStdString();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        const double ink = captionInk(image);
        EXPECT_GT(ink, 0.01) << captionDisplayContentRawValue(content).toStdString();
        if (content == CaptionDisplayContent::bilingual) bilingualInk = ink;
        if (content != CaptionDisplayContent::bilingual) EXPECT_LT(ink, bilingualInk);
    }
}

TEST(SubtitleSnapshots, ThePopoverAndTheEmptyWindowRender) {
    SubtitleWindowHarness harness;
    SubtitlePanel* panel = harness.open();
    ASSERT_NE(panel, nullptr);
    const QImage window = render(*panel);
    keep(window, QStringLiteral("subtitle-empty"));
    EXPECT_GT(distinctColours(window), 8);
    harness.model->setCaptionTextColor(1.0, 0.85, 0.25);
    harness.view()->setShowSettings(true);
    CaptionAppearancePopover* popover = harness.view()->popover();
    ASSERT_NE(popover, nullptr);
    const QImage image = render(*popover);
    keep(image, QStringLiteral("caption-appearance"));
    EXPECT_EQ(image.width(), 320);
    EXPECT_GT(distinctColours(image), 20);
}

TEST(SubtitleSnapshots, UnderArabicTheWindowIsRightToLeftAndNotBlank) {
    Lecture lecture = lectureNamed(QStringLiteral("محاضرة"));
    lecture.sourceLanguage = LectureLanguage::Arabic;
    lecture.targetLanguage = LectureLanguage::English;
    lecture.records.append(Transcript::create(QStringLiteral("مرحبا بكم في محاضرة اليوم عن الخلايا."),
                                              QStringLiteral("Welcome to today's lecture on cells."), 0, 3));
    SubtitleWindowHarness harness(libraryWith({lecture}));
    harness.model->setInterfaceLanguage(InterfaceLanguage::arabic);
    SubtitlePanel* panel = harness.open();
    ASSERT_NE(panel, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.view()->layoutDirection(), Qt::RightToLeft);
    const QImage image = render(*panel);
    keep(image, QStringLiteral("subtitle-arabic"));
    EXPECT_GT(distinctColours(image), 12);
    EXPECT_GT(captionInk(image), 0.01);
    harness.model->setInterfaceLanguage(InterfaceLanguage::english);
}

}  // namespace
