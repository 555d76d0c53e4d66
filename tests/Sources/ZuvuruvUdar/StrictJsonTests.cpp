#include "ZuvuruvUdar/StrictJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nlohmann::json;

TEST(StrictJson, Int64RangeRuleForDoubles) {
    EXPECT_TRUE(doubleFitsInt64(-9223372036854775808.0));
    EXPECT_FALSE(doubleFitsInt64(9223372036854775808.0));  // 2^63 itself is out of range
    EXPECT_TRUE(doubleFitsInt64(9223372036854774784.0));   // the largest double below 2^63
    EXPECT_FALSE(doubleFitsInt64(std::nan("")));
    EXPECT_FALSE(doubleFitsInt64(-std::numeric_limits<double>::infinity()));
}

TEST(StrictJson, IntegersAcceptIntegralNumbersAndRefuseTheRest) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"2", 2},
        {"2.0", 2},
        {"1e2", 100},
        {"-0.0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},  // an unsigned above INT64_MAX is no integer here
        {"18446744073709551615", std::nullopt},
        {"9.3e18", std::nullopt},
        {"2.5", std::nullopt},
        {"\"2\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        const json value = json::parse(c.text);
        if (c.expected) {
            EXPECT_EQ(jsonToInt64(value, "n"), *c.expected) << c.text;
        } else {
            EXPECT_THROW(jsonToInt64(value, "n"), JsonDecodeError) << c.text;
        }
    }
}

TEST(StrictJson, RequiredOptionalAndUnknownMembers) {
    const json object = json::parse(R"({"name":"x","gone":null,"count":3,"extra":{"deep":[1]}})");
    const JsonObjectReader reader(object, "thing");
    EXPECT_EQ(reader.string("name"), "x");
    EXPECT_EQ(reader.int64("count"), 3);
    EXPECT_FALSE(reader.optionalString("gone").has_value());
    EXPECT_FALSE(reader.optionalString("absent").has_value());
    EXPECT_EQ(reader.optionalInt64("count"), 3);
    try {
        reader.string("gone");
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.path(), "thing.gone");
    }
    EXPECT_THROW(reader.string("absent"), JsonDecodeError);
    EXPECT_THROW(reader.string("count"), JsonDecodeError);
    EXPECT_THROW(reader.optionalBoolean("name"), JsonDecodeError);  // present with the wrong type
    EXPECT_THROW(JsonObjectReader(json::array(), "top"), JsonDecodeError);
}

TEST(StrictJson, ListsNameTheFailingElement) {
    const json object = json::parse(R"({"ids":["E621E1F8-C36C-495A-93FC-0C247A3E6E5F","nope"]})");
    const JsonObjectReader reader(object, "");
    try {
        reader.list<QUuid>("ids", jsonToUuid);
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.path(), "ids[1]");
    }
}

TEST(StrictJson, UuidsReadEitherCaseAndWriteUpperCase) {
    const QUuid id = jsonToUuid(json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), "id");
    EXPECT_EQ(jsonFromUuid(id), json("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_THROW(jsonToUuid(json("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"), "id"), JsonDecodeError);
}

TEST(StrictJson, EncodingRefusesNonFiniteNumbersAnywhere) {
    EXPECT_THROW(jsonFromDouble(std::nan("")), JsonEncodeError);
    EXPECT_THROW(jsonFromDouble(std::numeric_limits<double>::infinity()), JsonEncodeError);
    json nested = {{"a", json::array({1, json::object({{"b", std::numeric_limits<double>::infinity()}})})}};
    EXPECT_THROW(encodeJsonStrict(nested), JsonEncodeError);
    EXPECT_EQ(encodeJsonStrict(json{{"a", 2.0}, {"b", 2}}), QByteArray(R"({"a":2.0,"b":2})"));
}

TEST(StrictJson, InstantsAreSecondsSinceTheReferenceDate) {
    const Instant instant = jsonToInstant(json(0.5), "t");
    EXPECT_EQ(instant.secondsSinceReferenceDate, 0.5);
    EXPECT_EQ(instant.toDateTime().toString(Qt::ISODateWithMs), "2001-01-01T00:00:00.500Z");
    EXPECT_EQ(Instant::fromDateTime(QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC)), Instant{0});
    EXPECT_FALSE(Instant{std::nan("")}.toDateTime().isValid());
    EXPECT_FALSE(Instant{1e300}.toDateTime().isValid());
    EXPECT_THROW(jsonToInstant(json("2001-01-01"), "t"), JsonDecodeError);
}

TEST(StrictJson, MalformedDocumentsAndInvalidUtf8AreDecodeErrors) {
    EXPECT_THROW(parseJsonStrict("{"), JsonDecodeError);
    EXPECT_THROW(parseJsonStrict(QByteArray::fromHex("22ff22")), JsonDecodeError);
    EXPECT_THROW(parseJsonStrict(""), JsonDecodeError);
    EXPECT_EQ(parseJsonStrict(R"({"a":1})"), json({{"a", 1}}));
}

namespace {

// `levels` nested arrays (or objects under the key "a") around the innermost value 1.
QByteArray nestedDocument(int levels, bool objects) {
    QByteArray text;
    for (int i = 0; i < levels; ++i) text += objects ? R"({"a":)" : "[";
    text += "1";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

}  // namespace

TEST(StrictJson, NestingBeyondTheBoundIsADecodeError) {
    struct Case {
        QByteArray text;
        bool accepted;
    };
    const Case cases[] = {
        {nestedDocument(maximumJsonDepth, false), true},
        {nestedDocument(maximumJsonDepth, true), true},
        {nestedDocument(maximumJsonDepth + 1, false), false},
        {nestedDocument(maximumJsonDepth + 1, true), false},
        {nestedDocument(50000, false), false},  // 100 KB that would overflow a recursive decoder
        // Brackets inside strings, after escaped quotes and backslashes, are text and nest nothing.
        {"[\"" + QByteArray(1000, '[') + "\"]", true},
        {R"(["\"[[[", "\\", "{{{"])", true},
        // Closing brackets do not lower the count below the document's own nesting.
        {"[" + nestedDocument(maximumJsonDepth - 1, false) + "," + nestedDocument(maximumJsonDepth, false) + "]",
         false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(parseJsonStrict(c.text)) << c.text.left(80).toStdString();
            continue;
        }
        try {
            parseJsonStrict(c.text);
            ADD_FAILURE() << "accepted " << c.text.left(80).toStdString();
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.reason(), "nested deeper than 256 levels");
        }
    }
}
