// ctest-label: ui
// Stored texts as the views show them: re-rendered in the interface language, and a text left in a
// left-to-right language reading in its own order inside the right-to-left interface.
#include "ViewKit/StoredTextShown.h"

#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "WidgetTestSupport.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

const QChar firstStrongIsolate(0x2068);
const QChar popDirectionalIsolate(0x2069);

// Where the caret stands before the character at `index` of `text` laid out on one line in a paragraph
// of `direction`, as a label of that layout direction draws its text.
qreal caretBefore(const QString& text, qsizetype index, Qt::LayoutDirection direction) {
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    return line.cursorToX(int(index));
}

TEST(StoredTextShown, ALeftToRightTextKeepsItsOrderInsideTheRightToLeftInterface) {
    ensureApplication();
    const QString stored = QStringLiteral("Connection refused (111).");
    struct Case {
        InterfaceLanguage language;
        QString shown;
    };
    const Case cases[] = {
        {InterfaceLanguage::english, stored},
        {InterfaceLanguage::japanese, stored},
        {InterfaceLanguage::arabic, firstStrongIsolate + stored + popDirectionalIsolate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(interfaceLanguageCode(c.language).toStdString());
        InterfaceLocalization::shared().select(c.language, {});
        const QString shown = storedTextShown(stored);
        EXPECT_EQ(shown, c.shown);
        // Read left to right: the letters, then the bracket, then the full stop at the far end. (The first
        // letter's caret is left out: at the edge of the isolate it may stand on either side.)
        const Qt::LayoutDirection direction = InterfaceLanguageEnvironment::direction(c.language);
        const qreal letter = caretBefore(shown, shown.indexOf(u'o'), direction);
        const qreal bracket = caretBefore(shown, shown.indexOf(u'('), direction);
        const qreal stop = caretBefore(shown, shown.indexOf(u'.'), direction);
        EXPECT_LT(letter, bracket);
        EXPECT_LT(bracket, stop);
        EXPECT_EQ(storedTextShown(QString()), QString()) << "an empty text stays empty";
    }
    InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
}

}  // namespace
