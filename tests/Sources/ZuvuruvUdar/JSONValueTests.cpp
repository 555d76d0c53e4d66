// ctest-label: core
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

JSONValue parsed(const char* json) {
    return JSONValue::fromJson(nlohmann::json::parse(json));
}

QByteArray written(const JSONValue& value) {
    return QByteArray::fromStdString(value.toJson().dump());
}

}  // namespace

TEST(JSONValueTest, DecodesEachKind) {
    using Kind = JSONValue::Kind;
    struct Case {
        const char* json;
        Kind kind;
    } cases[] = {
        {"null", Kind::null},        {"true", Kind::boolean},
        {"5", Kind::integer},        {"5.0", Kind::integer},
        {"1.2e1", Kind::integer},    {"-9223372036854775808", Kind::integer},
        {"5.5", Kind::number},       {"9223372036854775808", Kind::number},
        {"1e300", Kind::number},     {"-9223372036854775809", Kind::number},
        {"\"5\"", Kind::string},     {"{}", Kind::object},
        {"[1, \"a\"]", Kind::array},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.json).kind(), c.kind) << c.json;
    EXPECT_EQ(parsed("1.2e1").int64(), 12);
    EXPECT_EQ(parsed("1").flag(), std::nullopt);
}

TEST(JSONValueTest, WholeNumbersAreWrittenWithoutFraction) {
    EXPECT_EQ(written(JSONValue::number(2.0)), "2");
    EXPECT_EQ(JSONValue::fromJson(JSONValue::number(2.0).toJson()), JSONValue(2));
    EXPECT_EQ(written(JSONValue::number(0.1)), "0.1");
    for (const JSONValue& value : {JSONValue::number(0.1), JSONValue::number(-1.5e300), JSONValue(qint64(-7)),
                                   JSONValue("text/with/slashes"), JSONValue(true), JSONValue()}) {
        EXPECT_EQ(JSONValue::fromJson(value.toJson()), value);
    }
    EXPECT_THROW(JSONValue::number(std::nan("")).toJson(), JsonEncodeError);
    EXPECT_THROW(JSONValue::number(std::numeric_limits<double>::infinity()).toJson(), JsonEncodeError);
}

TEST(JSONValueTest, TypedAccessors) {
    EXPECT_EQ(JSONValue::number(3.0).int64(), std::nullopt);
    EXPECT_EQ(JSONValue(" 3").int64(), std::nullopt);
    EXPECT_EQ(JSONValue("-0").int64(), 0);
    EXPECT_EQ(JSONValue("+7").int64(), 7);
    EXPECT_EQ(JSONValue("007").int64(), 7);
    EXPECT_EQ(JSONValue("-9223372036854775808").int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(JSONValue("9223372036854775808").int64(), std::nullopt);
    EXPECT_EQ(JSONValue("-").int64(), std::nullopt);
    EXPECT_EQ(JSONValue("1e3").int64(), std::nullopt);
    EXPECT_EQ(JSONValue("٣").int64(), std::nullopt);  // non-ASCII digit

    EXPECT_EQ(JSONValue(qint64(-42)).text(), QStringLiteral("-42"));
    EXPECT_EQ(JSONValue(true).text(), std::nullopt);
    EXPECT_EQ(JSONValue::number(1.5).text(), std::nullopt);
    EXPECT_EQ(JSONValue(1).flag(), std::nullopt);
    EXPECT_EQ(JSONValue("true").flag(), std::nullopt);
    EXPECT_EQ(JSONValue(false).flag(), false);
    EXPECT_FALSE(JSONValue(1).array().has_value());
    EXPECT_TRUE(JSONValue(JSONArray{JSONValue(1)}).array().has_value());
}

TEST(JSONValueTest, DecimalIsExact) {
    EXPECT_EQ(JSONValue::number(0.1).decimal(), ExactDecimal::parse(u"0.1"));
    EXPECT_EQ(JSONValue("1.50").decimal(), ExactDecimal::parse(u"1.5"));
    EXPECT_EQ(JSONValue("15e-1").decimal(), ExactDecimal::parse(u"1.5"));
    EXPECT_EQ(JSONValue(12).decimal(), ExactDecimal::parse(u"12.000"));
    EXPECT_EQ(JSONValue("-0.0").decimal(), ExactDecimal::parse(u"0"));
    EXPECT_EQ(JSONValue("12px").decimal(), std::nullopt);
    EXPECT_EQ(JSONValue(" 1").decimal(), std::nullopt);
    EXPECT_EQ(JSONValue("1,5").decimal(), std::nullopt);
    EXPECT_EQ(JSONValue(true).decimal(), std::nullopt);
    EXPECT_DOUBLE_EQ(JSONValue("123.25").decimal()->toDouble(), 123.25);
    EXPECT_DOUBLE_EQ(JSONValue("-.5").decimal()->toDouble(), -0.5);
}

TEST(JSONValueTest, Equality) {
    EXPECT_NE(JSONValue(1), JSONValue::number(1.0));
    EXPECT_NE(JSONValue::number(std::nan("")), JSONValue::number(std::nan("")));
    EXPECT_EQ(JSONValue(QStringLiteral("é")), JSONValue(QStringLiteral("e\u0301")));
    JSONObject first;
    first.insert(QStringLiteral("b"), 1);
    first.insert(QStringLiteral("a"), JSONArray{JSONValue("x"), JSONValue()});
    JSONObject second;
    second.insert(QStringLiteral("a"), JSONArray{JSONValue("x"), JSONValue()});
    second.insert(QStringLiteral("b"), 1);
    EXPECT_EQ(JSONValue(first), JSONValue(second));
    second.insert(QStringLiteral("c"), nullptr);
    EXPECT_NE(JSONValue(first), JSONValue(second));
    EXPECT_NE(JSONValue(JSONArray{JSONValue(1), JSONValue(2)}),
              JSONValue(JSONArray{JSONValue(2), JSONValue(1)}));
}

TEST(JSONObjectTest, KeyedAccessors) {
    const JSONObject object = {
        {QStringLiteral("number"), 42},
        {QStringLiteral("empty"), ""},
        {QStringLiteral("longest"), QString(16384, u'x')},
        {QStringLiteral("tooLong"), QString(16385, u'x')},
        {QStringLiteral("null"), nullptr},
        {QStringLiteral("twelve"), "12"},
        {QStringLiteral("float"), JSONValue::number(12.0)},
        {QStringLiteral("nested"), JSONObject{{QStringLiteral("k"), true}}},
    };
    EXPECT_EQ(object.string(QStringLiteral("number")), QStringLiteral("42"));
    EXPECT_EQ(object.string(QStringLiteral("longest")).size(), 16384);
    for (const char* key : {"empty", "tooLong", "null", "missing", "nested"}) {
        EXPECT_THROW(object.string(QString::fromUtf8(key)), CommerceError) << key;
    }
    // Characters are grapheme clusters: 16384 flags of two scalars each still pass.
    QString flags;
    for (int i = 0; i < 16384; ++i) flags += QStringLiteral("🇩🇪");
    EXPECT_EQ(JSONObject({{QStringLiteral("flags"), flags}}).string(QStringLiteral("flags")), flags);

    EXPECT_EQ(object.integer(QStringLiteral("twelve")), 12);
    EXPECT_EQ(object.integer(QStringLiteral("number")), 42);
    try {
        object.integer(QStringLiteral("float"));
        FAIL();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidResponse());
    }
    EXPECT_EQ(object.object(QStringLiteral("nested")).value(QStringLiteral("k"))->flag(), true);
    EXPECT_THROW(object.object(QStringLiteral("number")), CommerceError);
}

TEST(JSONObjectTest, DataIsCompactSortedWithSlashesUnescaped) {
    JSONObject object;
    object.insert(QStringLiteral("b"), "a/b");
    object.insert(QStringLiteral("a"),
                  JSONObject{{QStringLiteral("z"), 1}, {QStringLiteral("y"), JSONValue::number(2.5)}});
    object.insert(QStringLiteral("c"), "中文");
    EXPECT_EQ(object.data(), QByteArray(R"({"a":{"y":2.5,"z":1},"b":"a/b","c":"中文"})"));

    JSONObject bad;
    bad.insert(QStringLiteral("x"), JSONValue::number(std::numeric_limits<double>::infinity()));
    EXPECT_THROW(bad.data(), JsonEncodeError);
}

TEST(JSONObjectTest, DecodeRefusesWhatIsNoObject) {
    EXPECT_THROW(JSONObject::decode("[1]"), JsonDecodeError);
    EXPECT_THROW(JSONObject::decode("{"), JsonDecodeError);
    EXPECT_EQ(JSONObject::decode(R"({"a":1.0})").value(QStringLiteral("a"))->kind(),
              JSONValue::Kind::integer);
}

namespace {

// A value built without the parser: `levels` nested arrays or objects around 1.
nlohmann::json nestedValue(int levels, bool objects) {
    nlohmann::json value = 1;
    for (int i = 0; i < levels; ++i) {
        nlohmann::json outer = objects ? nlohmann::json::object() : nlohmann::json::array();
        if (objects) {
            outer["a"] = std::move(value);
        } else {
            outer.push_back(std::move(value));
        }
        value = std::move(outer);
    }
    return value;
}

}  // namespace

TEST(JSONValueTest, DecodingRefusesNestingBeyondTheBound) {
    for (const bool objects : {false, true}) {
        EXPECT_NO_THROW(JSONValue::fromJson(nestedValue(maximumJsonDepth, objects)));
        EXPECT_THROW(JSONValue::fromJson(nestedValue(maximumJsonDepth + 1, objects)), JsonDecodeError);
        // Deep enough to overflow the stack of a decoder that recursed without a bound.
        EXPECT_THROW(JSONValue::fromJson(nestedValue(50000, objects)), JsonDecodeError);
    }
    EXPECT_NO_THROW(JSONObject::fromJson(nestedValue(maximumJsonDepth, true)));
    EXPECT_THROW(JSONObject::fromJson(nestedValue(maximumJsonDepth + 1, true)), JsonDecodeError);
    QByteArray deep = R"({"a":)" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
    EXPECT_THROW(JSONObject::decode(deep), JsonDecodeError);
}
