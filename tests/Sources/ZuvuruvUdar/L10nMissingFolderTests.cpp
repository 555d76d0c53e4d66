#include <gtest/gtest.h>

#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

// A missing catalogue folder is an installation fault, but it must not stop the process: every lookup
// then shows its key (with placeholders filled in) and re-rendering leaves texts alone.
TEST(L10nMissingFolder, LookupsShowTheirKeys) {
    ASSERT_TRUE(L10n::useCatalogueFolder("/nonexistent/VintraOffline/Localization"));
    InterfaceLocalization::shared().select(InterfaceLanguage::german, {});
    EXPECT_EQ(L10n::t("ui.0123456789abcdef"), "ui.0123456789abcdef");
    EXPECT_EQ(L10n::t("x {0}", 5), "x 5");
    EXPECT_EQ(L10n::display("any text"), "any text");
    EXPECT_EQ(L10n::catalogs().size(), 12);
}
