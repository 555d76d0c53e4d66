#include <gtest/gtest.h>

#include "Model/AppPage.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

// The views show a page's title as the re-rendered raw value; in every language that is the text of the
// page's title key.
TEST(AppPage, TheRawValueReRendersAsThePageTitleInEveryLanguage) {
    for (InterfaceLanguage language : L10n::supportedLanguages()) {
        InterfaceLocalization::shared().select(language, {});
        for (AppPage page : allAppPages) {
            const QString title = L10n::t(appPageTitleKey(page));
            EXPECT_EQ(L10n::display(appPageRawValue(page)), title)
                << interfaceLanguageCode(language).toStdString() << ": " << appPageTitleKey(page).toStdString();
            EXPECT_NE(title, appPageTitleKey(page));
        }
    }
}
