#include "ZuvuruvUdar/JSONValue.h"

#include <cmath>
#include <limits>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/RegexText.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr qsizetype maximumKeyedStringCharacters = 16384;

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Plain decimal integer text: optional sign, ASCII digits only, accumulated with the sign applied at
// every step so that the smallest 64-bit integer reads and one past either end does not.
std::optional<std::int64_t> parseDecimalInteger(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text = text.sliced(1);
        if (text.isEmpty()) return std::nullopt;
    }
    std::int64_t value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (negative) {
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

bool isWholeInt64(double d) {
    return doubleFitsInt64(d) && std::trunc(d) == d;
}

}  // namespace

// ExactDecimal -------------------------------------------------------------------------------------------

std::optional<ExactDecimal> ExactDecimal::parse(QStringView text) {
    static const QRegularExpression plainNumber =
        wholeTextPattern(QStringLiteral(R"re([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)re"));
    if (!matchesWholeText(plainNumber, text)) return std::nullopt;

    ExactDecimal result;
    qsizetype i = 0;
    if (text[i] == u'+' || text[i] == u'-') result.negative_ = text[i++] == u'-';
    QByteArray digits;
    std::int64_t exponent = 0;
    bool fraction = false;
    for (; i < text.size() && text[i] != u'e' && text[i] != u'E'; ++i) {
        if (text[i] == u'.') {
            fraction = true;
            continue;
        }
        digits.append(static_cast<char>(text[i].unicode()));
        if (fraction) --exponent;
    }
    if (i < text.size()) {
        // Exponents beyond what any double or any sane reply carries are refused rather than wrapped.
        const QStringView exponentText = text.sliced(i + 1);
        const std::optional<std::int64_t> written = parseDecimalInteger(exponentText);
        if (!written || *written > 1000000 || *written < -1000000) return std::nullopt;
        exponent += *written;
    }
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == '0') ++lead;
    digits = digits.mid(lead);
    while (!digits.isEmpty() && digits.back() == '0') {
        digits.chop(1);
        ++exponent;
    }
    if (digits.isEmpty()) return ExactDecimal{};
    result.digits_ = digits;
    result.exponent_ = static_cast<int>(exponent);
    return result;
}

ExactDecimal ExactDecimal::fromInteger(std::int64_t value) {
    return *parse(QString::number(value));
}

double ExactDecimal::toDouble() const {
    // QByteArray::toDouble reads the C locale, whatever the process locale is.
    const QByteArray text =
        (negative_ ? QByteArray("-") : QByteArray()) + digits_ + 'e' + QByteArray::number(exponent_);
    return text.toDouble();
}

QString ExactDecimal::toString() const {
    return (negative_ ? QStringLiteral("-") : QString()) + QString::fromLatin1(digits_) + u'e' +
           QString::number(exponent_);
}

// JSONValue ----------------------------------------------------------------------------------------------

JSONValue::JSONValue(JSONObject object) : value_(std::make_shared<const JSONObject>(std::move(object))) {}

JSONValue::JSONValue(JSONArray array) : value_(std::make_shared<const JSONArray>(std::move(array))) {}

std::optional<QString> JSONValue::text() const {
    if (const auto* s = std::get_if<QString>(&value_)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return QString::number(*i);
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::int64() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    if (const auto* s = std::get_if<QString>(&value_)) return parseDecimalInteger(*s);
    return std::nullopt;
}

std::optional<bool> JSONValue::flag() const {
    if (const auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<JSONArray> JSONValue::array() const {
    if (const auto* a = std::get_if<std::shared_ptr<const JSONArray>>(&value_)) return **a;
    return std::nullopt;
}

std::optional<JSONObject> JSONValue::object() const {
    if (const auto* o = std::get_if<std::shared_ptr<const JSONObject>>(&value_)) return **o;
    return std::nullopt;
}

std::optional<ExactDecimal> JSONValue::decimal() const {
    if (const auto* s = std::get_if<QString>(&value_)) return ExactDecimal::parse(*s);
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return ExactDecimal::fromInteger(*i);
    if (const auto* d = std::get_if<double>(&value_)) {
        if (!std::isfinite(*d)) return std::nullopt;
        return ExactDecimal::parse(QString::number(*d, 'g', QLocale::FloatingPointShortest));
    }
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

namespace {

JSONObject decodeObject(const nlohmann::json& json, int depth);

// `depth` is the level of `json` itself, the outermost value being level 1.
JSONValue decodeValue(const nlohmann::json& json, int depth) {
    if (json.is_structured() && depth > maximumJsonDepth) throw JsonDecodeError("", nestingTooDeep());
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
        case Type::null:
            return JSONValue();
        case Type::boolean:
            return JSONValue(json.get<bool>());
        case Type::number_integer:
            return JSONValue(json.get<std::int64_t>());
        case Type::number_unsigned: {
            const auto value = json.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return JSONValue(static_cast<std::int64_t>(value));
            }
            return JSONValue::number(static_cast<double>(value));
        }
        case Type::number_float: {
            const double value = json.get<double>();
            if (!std::isfinite(value)) throw JsonDecodeError("", "number out of range");
            // -2^63 as a float literal is left a number: the integer literal of that value is read by the
            // parser as an integer already, and a float that rounds to it (one below it) is not it.
            if (isWholeInt64(value) && value != -9223372036854775808.0) {
                return JSONValue(static_cast<std::int64_t>(value));
            }
            return JSONValue::number(value);
        }
        case Type::string:
            return JSONValue(QString::fromStdString(json.get_ref<const std::string&>()));
        case Type::object:
            return JSONValue(decodeObject(json, depth));
        case Type::array: {
            JSONArray elements;
            elements.reserve(json.size());
            for (const nlohmann::json& element : json) elements.push_back(decodeValue(element, depth + 1));
            return JSONValue(std::move(elements));
        }
        default:
            throw JsonDecodeError("", "not a JSON value");
    }
}

JSONObject decodeObject(const nlohmann::json& json, int depth) {
    if (!json.is_object()) throw JsonDecodeError("", "expected an object");
    if (depth > maximumJsonDepth) throw JsonDecodeError("", nestingTooDeep());
    JSONObject::Map members;
    for (auto it = json.begin(); it != json.end(); ++it) {
        members.insert_or_assign(QString::fromStdString(it.key()), decodeValue(it.value(), depth + 1));
    }
    return JSONObject(std::move(members));
}

}  // namespace

JSONValue JSONValue::fromJson(const nlohmann::json& json) {
    return decodeValue(json, 1);
}

nlohmann::json JSONValue::toJson() const {
    switch (kind()) {
        case Kind::string:
            return std::get<QString>(value_).toStdString();
        case Kind::integer:
            return std::get<std::int64_t>(value_);
        case Kind::number: {
            const double value = std::get<double>(value_);
            if (!std::isfinite(value)) throw JsonEncodeError("JSON cannot carry a non-finite number");
            if (isWholeInt64(value)) return static_cast<std::int64_t>(value);
            return value;
        }
        case Kind::boolean:
            return std::get<bool>(value_);
        case Kind::object:
            return std::get<std::shared_ptr<const JSONObject>>(value_)->toJson();
        case Kind::array: {
            nlohmann::json elements = nlohmann::json::array();
            for (const JSONValue& element : *std::get<std::shared_ptr<const JSONArray>>(value_)) {
                elements.push_back(element.toJson());
            }
            return elements;
        }
        case Kind::null:
            return nullptr;
    }
    return nullptr;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::string:
            return canonicallyEqual(std::get<QString>(a.value_), std::get<QString>(b.value_));
        case JSONValue::Kind::integer:
            return std::get<std::int64_t>(a.value_) == std::get<std::int64_t>(b.value_);
        case JSONValue::Kind::number:
            return std::get<double>(a.value_) == std::get<double>(b.value_);
        case JSONValue::Kind::boolean:
            return std::get<bool>(a.value_) == std::get<bool>(b.value_);
        case JSONValue::Kind::object:
            return *std::get<std::shared_ptr<const JSONObject>>(a.value_) ==
                   *std::get<std::shared_ptr<const JSONObject>>(b.value_);
        case JSONValue::Kind::array:
            return *std::get<std::shared_ptr<const JSONArray>>(a.value_) ==
                   *std::get<std::shared_ptr<const JSONArray>>(b.value_);
        case JSONValue::Kind::null:
            return true;
    }
    return false;
}

// JSONObject ---------------------------------------------------------------------------------------------

const JSONValue* JSONObject::value(const QString& key) const {
    const auto found = members_.find(key);
    return found == members_.end() ? nullptr : &found->second;
}

QString JSONObject::string(const QString& key) const {
    const JSONValue* member = value(key);
    const std::optional<QString> text = member ? member->text() : std::nullopt;
    if (!text || text->isEmpty() || graphemeCount(*text) > maximumKeyedStringCharacters) {
        throw CommerceError::invalidResponse();
    }
    return *text;
}

std::int64_t JSONObject::integer(const QString& key) const {
    const JSONValue* member = value(key);
    const std::optional<std::int64_t> integer = member ? member->int64() : std::nullopt;
    if (!integer) throw CommerceError::invalidResponse();
    return *integer;
}

JSONObject JSONObject::object(const QString& key) const {
    const JSONValue* member = value(key);
    std::optional<JSONObject> object = member ? member->object() : std::nullopt;
    if (!object) throw CommerceError::invalidResponse();
    return std::move(*object);
}

QByteArray JSONObject::data() const {
    // nlohmann keeps object members in a std::map of UTF-8 keys (sorted) and never escapes "/".
    return encodeJsonStrict(toJson());
}

JSONObject JSONObject::fromJson(const nlohmann::json& json) {
    return decodeObject(json, 1);
}

JSONObject JSONObject::decode(const QByteArray& bytes) {
    return fromJson(parseJsonStrict(bytes));
}

nlohmann::json JSONObject::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, member] : members_) object[key.toStdString()] = member.toJson();
    return object;
}

bool operator==(const JSONObject& a, const JSONObject& b) {
    if (a.members_.size() != b.members_.size()) return false;
    for (const auto& [key, member] : a.members_) {
        const JSONValue* other = b.value(key);
        if (other == nullptr || !(member == *other)) return false;
    }
    return true;
}
