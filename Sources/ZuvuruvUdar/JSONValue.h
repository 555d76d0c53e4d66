#pragma once
// The generic JSON value of the service layer: request bodies, reply envelopes, the signed model manifest,
// diagnostics records and the release record of the update check.
//
// Integers and fractional numbers stay apart, so identifiers, codes and byte counts survive a write and a
// read without passing through floating point: any JSON number whose value is a whole number within the
// signed 64-bit range reads as an integer, whatever its notation (12, 12.0 and 1.2e1 alike).
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class JSONValue;
class JSONObject;
using JSONArray = std::vector<JSONValue>;

// An exact decimal number: coefficient digits times ten to the exponent, kept normalised (no leading or
// trailing zeros in the coefficient; zero is "0" with exponent 0 and no sign), so equal values compare
// equal whatever their notation.
class ExactDecimal {
  public:
    // Reads a plain POSIX number: optional sign, digits with an optional "." fraction, optional exponent.
    // The whole text must be the number (no spaces, no grouping, no trailing characters).
    static std::optional<ExactDecimal> parse(QStringView text);
    static ExactDecimal fromInteger(std::int64_t value);

    bool isNegative() const { return negative_; }
    const QByteArray& coefficient() const { return digits_; }
    int exponent() const { return exponent_; }

    // The nearest double.
    double toDouble() const;
    // Scientific form "<sign><digits>e<exponent>", exact.
    QString toString() const;

    friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;

  private:
    bool negative_ = false;
    QByteArray digits_ = "0";
    int exponent_ = 0;
};

class JSONValue {
  public:
    enum class Kind { string, integer, number, boolean, object, array, null };

    JSONValue() : value_(std::monostate{}) {}  // null
    JSONValue(std::nullptr_t) : JSONValue() {}
    JSONValue(const QString& text) : value_(text) {}
    JSONValue(const char* text) : value_(QString::fromUtf8(text)) {}
    template <std::signed_integral T>
    JSONValue(T integer) : value_(static_cast<std::int64_t>(integer)) {}
    template <std::unsigned_integral T>
    requires(sizeof(T) < sizeof(std::int64_t) && !std::same_as<T, bool>) JSONValue(T integer)
        : value_(static_cast<std::int64_t>(integer)) {}
    JSONValue(bool flag) : value_(flag) {}
    // A `number` (without this, a double would silently convert to bool).
    JSONValue(double value) : value_(value) {}
    static JSONValue number(double value) { return JSONValue(value); }
    JSONValue(JSONObject object);
    JSONValue(JSONArray array);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Typed accessors; each gives absent when its rule does not apply, none fails.
    // `string` as is; `integer` in decimal.
    std::optional<QString> text() const;
    // `integer`; `string` holding a plain decimal integer ("+7", "007", "-0"), in range.
    std::optional<std::int64_t> int64() const;
    // `boolean` only.
    std::optional<bool> flag() const;
    std::optional<JSONArray> array() const;
    std::optional<JSONObject> object() const;
    // `string` holding a plain number; `integer` exactly; `number` through its shortest decimal form.
    std::optional<ExactDecimal> decimal() const;
    // The `number` payload, absent for other kinds.
    std::optional<double> numberValue() const;

    // Decoding: fails (JsonDecodeError) for non-finite numbers, for kinds JSON text cannot hold and for
    // nesting deeper than maximumJsonDepth.
    static JSONValue fromJson(const nlohmann::json& json);
    // Encoding: a whole `number` within the 64-bit range is written as an integer (2.0 as 2); a
    // non-finite `number` throws JsonEncodeError.
    nlohmann::json toJson() const;

    // Same kind and equal contents: texts by canonical equivalence, numbers by floating-point equality
    // (NaN equals nothing). integer 1 and number 1.0 differ.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

  private:
    // Order follows Kind.
    std::variant<QString, std::int64_t, double, bool, std::shared_ptr<const JSONObject>,
                 std::shared_ptr<const JSONArray>, std::monostate>
        value_;
};

// A JSON object: a map from text to JSONValue (member order carries no meaning), with the keyed accessors
// that turn a missing or malformed reply field into CommerceError::invalidResponse().
class JSONObject {
  public:
    using Map = std::map<QString, JSONValue>;

    JSONObject() = default;
    JSONObject(std::initializer_list<Map::value_type> members) : members_(members) {}
    explicit JSONObject(Map members) : members_(std::move(members)) {}

    const Map& members() const { return members_; }
    Map::const_iterator begin() const { return members_.begin(); }
    Map::const_iterator end() const { return members_.end(); }
    qsizetype size() const { return static_cast<qsizetype>(members_.size()); }
    bool isEmpty() const { return members_.empty(); }
    bool contains(const QString& key) const { return members_.count(key) != 0; }
    // The member, or nullptr.
    const JSONValue* value(const QString& key) const;
    void insert(const QString& key, JSONValue value) { members_.insert_or_assign(key, std::move(value)); }
    void remove(const QString& key) { members_.erase(key); }

    // The member's text(): non-empty and at most 16384 grapheme clusters.
    QString string(const QString& key) const;
    // The member's int64().
    std::int64_t integer(const QString& key) const;
    // The member when it is an object.
    JSONObject object(const QString& key) const;

    // Compact UTF-8 JSON with the keys of every object sorted and "/" unescaped; throws JsonEncodeError
    // for a non-finite number.
    QByteArray data() const;

    // Throws JsonDecodeError unless `json` is an object of decodable values, at most maximumJsonDepth deep.
    static JSONObject fromJson(const nlohmann::json& json);
    // Parses bytes that must hold one JSON object.
    static JSONObject decode(const QByteArray& bytes);
    nlohmann::json toJson() const;

    friend bool operator==(const JSONObject& a, const JSONObject& b);

  private:
    Map members_;
};
