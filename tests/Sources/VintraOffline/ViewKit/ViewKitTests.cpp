#include "ViewKit/BrandMark.h"
#include "ViewKit/CardFrame.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/Theme.h"
#include "WidgetTestSupport.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ViewKit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureApplication(); }
};

TEST_F(ViewKit, ButtonPaddingAndPressedFill) {
    PrimaryButton regular(QStringLiteral("Export"));
    PrimaryButton compact(QStringLiteral("Export"), true);
    EXPECT_EQ(regular.padding(), QMargins(19, 12, 19, 12));
    EXPECT_EQ(compact.padding(), QMargins(13, 9, 13, 9));
    EXPECT_EQ(compact.font().pixelSize(), 12);
    EXPECT_EQ(regular.font().pixelSize(), 13);
    const QFontMetrics metrics(compact.font());
    EXPECT_EQ(compact.sizeHint(), QSize(metrics.horizontalAdvance("Export") + 26, metrics.height() + 18));

    compact.resize(compact.sizeHint());
    const QColor idle = compact.grab().toImage().pixelColor(compact.width() / 2, 3);
    compact.setDown(true);
    const QColor pressed = compact.grab().toImage().pixelColor(compact.width() / 2, 3);
    EXPECT_EQ(idle.rgb(), Theme::accent().rgb());
    EXPECT_NE(pressed.rgb(), idle.rgb()) << "pressed fill is the accent at 0.8 opacity";

    SecondaryButton secondary(QStringLiteral("Cancel"));
    secondary.resize(secondary.sizeHint());
    EXPECT_EQ(secondary.grab().toImage().pixelColor(4, secondary.height() / 2).rgb(),
              QColor(Qt::white).rgb());
    secondary.setDown(true);
    const QImage pressedSecondary = secondary.grab().toImage();
    EXPECT_EQ(pressedSecondary.pixelColor(4, secondary.height() / 2).rgb(), Theme::line().rgb());
}

TEST_F(ViewKit, IconButtonHelpIsItsAccessibleTextAndEmptyHelpIsNone) {
    IconButton button(QStringLiteral("gearshape"), QStringLiteral("Settings"));
    EXPECT_EQ(button.size(), QSize(34, 34));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Settings"));
    EXPECT_EQ(button.accessibleDescription(), QStringLiteral("Settings"));
    IconButton bare(QStringLiteral("xmark"), QString());
    EXPECT_TRUE(bare.accessibleName().isEmpty());
    EXPECT_TRUE(bare.accessibleDescription().isEmpty());

    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    button.setSelected(true);
    const QImage selected = button.grab().toImage();
    EXPECT_EQ(selected.pixelColor(17, 3).rgb(), Theme::soft().rgb());
    button.setSelected(false);
    EXPECT_NE(button.grab().toImage().pixelColor(17, 3).rgb(), Theme::soft().rgb())
        << "no plate when unselected";
}

TEST_F(ViewKit, CardPillBrandAndEmptyStateRender) {
    CardFrame card(0);
    auto* content = new QLabel(QStringLiteral("content"));
    card.setContent(content);
    card.resize(200, 100);
    const QImage cardImage = card.grab().toImage();
    EXPECT_EQ(cardImage.pixelColor(100, 50).rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(cardImage.pixelColor(1, 1).rgb(), QColor(Qt::white).rgb()) << "outside the rounded corner";

    StatusPill pill(QStringLiteral("A rather long status text that will not fit"), true);
    pill.resize(90, pill.sizeHint().height());
    EXPECT_GT(distinctColours(pill.grab().toImage()), 2);

    ASSERT_TRUE(BrandMark::icon().has_value()) << "Resources/AppIcon.png must load";
    BrandMark mark(64);
    EXPECT_GT(distinctColours(mark.grab().toImage()), 4);

    EmptyState empty(QStringLiteral("doc.text"), QStringLiteral("No lectures"),
                     QStringLiteral("Create one."));
    empty.resize(500, 400);
    EXPECT_EQ(empty.title(), QStringLiteral("No lectures"));
    EXPECT_GT(distinctColours(empty.grab().toImage()), 4);
}

// A status is shown whole: a pill is as wide as its text at least, however its text's advance rounds,
// and a layout cannot squeeze it.
TEST_F(ViewKit, AStatusPillAlwaysHasRoomForItsWholeText) {
    const int chrome = StatusPill(QString(), true).sizeHint().width();
    for (const char* text : {"Engine ready", "Live preview ready", "Connecting…", "Live preview receiving",
                             "This computer needs at least 16 GB of memory for the local models."}) {
        SCOPED_TRACE(text);
        StatusPill pill(QString::fromUtf8(text), true);
        EXPECT_GE(pill.sizeHint().width() - chrome, QFontMetricsF(pill.font()).horizontalAdvance(pill.text()));
        EXPECT_EQ(pill.minimumSizeHint(), pill.sizeHint());
    }
}

// The title and the detail of an empty state get the height of all their lines, centred, at any width the
// state is given; the detail wraps at 380. The Arabic title is one whose shaped line is a pixel wider than
// its glyphs' advances add up to.
TEST_F(ViewKit, AnEmptyStateShowsAllLinesOfItsTextsAtAnyWidth) {
    const QString germanTitle = QStringLiteral("Noch kein Transkript vorhanden");
    const QString shortDetail = QStringLiteral("Start listening and the lecture's lines appear here.");
    const QString longDetail = QStringLiteral(
        "Beginnen Sie die Aufnahme, und die Zeilen der Vorlesung erscheinen hier, eine nach der anderen, "
        "mit ihrer Übersetzung darunter.");
    const std::pair<QString, QString> texts[] = {
        {germanTitle, shortDetail},
        {germanTitle, longDetail},
        {QString::fromUtf8("لا تفريغ نصي بعد"), QString::fromUtf8("ابدأ الاستماع وستظهر هنا أسطر المحاضرة.")},
    };
    for (const auto& [title, detail] : texts) {
        for (const int width : {240, 545, 900}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(title).arg(width).toStdString());
            EmptyState empty(QStringLiteral("waveform"), title, detail);
            empty.resize(width, empty.heightForWidth(width));
            empty.show();
            QCoreApplication::processEvents();
            for (const QLabel* label : empty.findChildren<QLabel*>()) {
                const QRect room = label->contentsRect();
                const QRect needed = QFontMetrics(label->font())
                                         .boundingRect(QRect(0, 0, room.width(), 100000),
                                                       Qt::TextWordWrap | Qt::AlignHCenter, label->text());
                EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
                EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
                EXPECT_TRUE(empty.rect().contains(label->geometry())) << label->text().toStdString();
                EXPECT_LE(std::abs(label->geometry().center().x() - empty.rect().center().x()), 1);
            }
            EXPECT_LE(empty.findChildren<QLabel*>().last()->width(), 380);
        }
    }
}

}  // namespace

namespace {

QImage renderText(const QString& text) {
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(Theme::font(20));
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// CJK and Arabic interface texts must come out as glyphs, not as the boxes of a missing font.
TEST_F(ViewKit, CjkAndArabicTextRenderAsGlyphs) {
    for (QFontDatabase::WritingSystem system :
         {QFontDatabase::SimplifiedChinese, QFontDatabase::Japanese, QFontDatabase::Arabic}) {
        EXPECT_FALSE(QFontDatabase::families(system).isEmpty())
            << "no font for writing system " << int(system);
    }
    const QImage missing = renderText(QStringLiteral("\U000F0000\U000F0001\U000F0002"));
    for (const QString& text :
         {QStringLiteral("傅里叶变换"), QStringLiteral("تحويل فورييه"), QStringLiteral("フーリエ")}) {
        const QImage image = renderText(text);
        EXPECT_GT(distinctColours(image), 2) << text.toStdString();
        EXPECT_NE(image, missing) << text.toStdString();
        EXPECT_NE(image, renderText(QStringLiteral("\U000F0003\U000F0004\U000F0005")));
    }
}

}  // namespace
