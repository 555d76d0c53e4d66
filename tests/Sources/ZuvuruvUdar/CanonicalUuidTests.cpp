#include "ZuvuruvUdar/CanonicalUuid.h"

#include <gtest/gtest.h>

TEST(CanonicalUuid, ParsesTheThirtySixCharacterFormOfEitherCaseAndWritesUpperCase) {
    const auto upper = parseCanonicalUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = parseCanonicalUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(canonicalUuidText(*lower), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(CanonicalUuid, TheNilUuidIsAValue) {
    // QUuid::fromString answers the nil UUID with its "invalid" null value; here it is an ordinary id.
    const auto nil = parseCanonicalUuid(u"00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(nil.has_value());
    EXPECT_TRUE(nil->isNull());
    EXPECT_EQ(canonicalUuidText(*nil), "00000000-0000-0000-0000-000000000000");
}

TEST(CanonicalUuid, RefusesEveryOtherForm) {
    for (const char16_t* text :
         {u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", u"E621E1F8C36C495A93FC0C247A3E6E5F",
          u" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", u"E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          u"E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", u"E621E1F8-C36C-495A-93FC+0C247A3E6E5F",
          u"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", u"E621E1F8-C36C4-95A-93FC-0C247A3E6E5F", u"",
          u"E621E1F8-C36C-495A-93FC-0C247A3E6E5\uFF26"}) {
        EXPECT_FALSE(parseCanonicalUuid(text).has_value()) << QString::fromUtf16(text).toStdString();
    }
}

TEST(CanonicalUuid, FreshUuidsRoundTrip) {
    const QUuid id = freshUuid();
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(parseCanonicalUuid(canonicalUuidText(id)), id);
    EXPECT_NE(freshUuid(), id);
}
