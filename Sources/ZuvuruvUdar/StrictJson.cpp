#include "ZuvuruvUdar/StrictJson.h"

#include <cmath>
#include <limits>

#include "ZuvuruvUdar/CanonicalUuid.h"

namespace {

// 2^63 exactly; every double below it (and at or above -2^63) converts to int64 without overflow.
constexpr double twoToThe63 = 9223372036854775808.0;

std::string describeType(const nlohmann::json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return "an integer";
    if (value.is_number_float()) return "a number";
    return value.type_name();
}

[[noreturn]] void wrongType(const nlohmann::json& value, const std::string& path, const char* expected) {
    throw JsonDecodeError(path, std::string("expected ") + expected + ", found " + describeType(value));
}

void refuseNonFinite(const nlohmann::json& root) {
    // Explicit stack: a deep value must not exhaust the call stack here.
    std::vector<const nlohmann::json*> pending{&root};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>())) {
            throw JsonEncodeError("a number is not finite (NaN or infinity)");
        }
        if (value->is_structured()) {
            for (const auto& child : *value) pending.push_back(&child);
        }
    }
}

// Counts the nesting of "[" and "{" outside strings before anything is built, so a too deep document
// costs one pass over its bytes. Malformed text is left to the parser's own error.
void refuseDeepNesting(const QByteArray& bytes) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maximumJsonDepth) throw JsonDecodeError("", nestingTooDeep());
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

}  // namespace

std::string nestingTooDeep() {
    return "nested deeper than " + std::to_string(maximumJsonDepth) + " levels";
}

JsonDecodeError::JsonDecodeError(const std::string& path, const std::string& reason)
    : std::runtime_error((path.empty() ? std::string("value") : path) + ": " + reason),
      path_(path),
      reason_(reason) {}

nlohmann::json parseJsonStrict(const QByteArray& bytes) {
    refuseDeepNesting(bytes);
    try {
        return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonDecodeError("", std::string("malformed JSON: ") + error.what());
    }
}

QByteArray encodeJsonStrict(const nlohmann::json& value, int indent) {
    refuseNonFinite(value);
    try {
        const std::string text = value.dump(indent);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const nlohmann::json::type_error& error) {
        throw JsonEncodeError(std::string("cannot encode JSON: ") + error.what());
    }
}

bool doubleFitsInt64(double d) {
    return d >= -twoToThe63 && d < twoToThe63;
}

QString jsonToString(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) wrongType(value, path, "a string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

bool jsonToBool(const nlohmann::json& value, const std::string& path) {
    if (!value.is_boolean()) wrongType(value, path, "a boolean");
    return value.get<bool>();
}

std::int64_t jsonToInt64(const nlohmann::json& value, const std::string& path) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonDecodeError(path, "integer out of the signed 64-bit range");
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!doubleFitsInt64(d)) throw JsonDecodeError(path, "integer out of the signed 64-bit range");
        if (std::trunc(d) != d) throw JsonDecodeError(path, "expected an integer, found a fraction");
        return static_cast<std::int64_t>(d);
    }
    wrongType(value, path, "an integer");
}

double jsonToDouble(const nlohmann::json& value, const std::string& path) {
    if (!value.is_number()) wrongType(value, path, "a number");
    return value.get<double>();
}

QUuid jsonToUuid(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) wrongType(value, path, "a UUID string");
    const auto uuid = parseCanonicalUuid(QString::fromStdString(value.get_ref<const std::string&>()));
    if (!uuid) throw JsonDecodeError(path, "not a UUID in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX");
    return *uuid;
}

Instant jsonToInstant(const nlohmann::json& value, const std::string& path) {
    if (!value.is_number()) wrongType(value, path, "a date (seconds since 2001-01-01)");
    return Instant{value.get<double>()};
}

QStringList jsonToStringList(const nlohmann::json& value, const std::string& path) {
    if (!value.is_array()) wrongType(value, path, "an array of strings");
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (size_t i = 0; i < value.size(); ++i) {
        list.append(jsonToString(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return list;
}

nlohmann::json jsonFromString(const QString& text) {
    return text.toStdString();
}

nlohmann::json jsonFromDouble(double d) {
    if (!std::isfinite(d)) throw JsonEncodeError("a number is not finite (NaN or infinity)");
    return d;
}

nlohmann::json jsonFromUuid(const QUuid& uuid) {
    return canonicalUuidText(uuid).toStdString();
}

nlohmann::json jsonFromInstant(const Instant& instant) {
    return jsonFromDouble(instant.secondsSinceReferenceDate);
}

nlohmann::json jsonFromStringList(const QStringList& list) {
    nlohmann::json array = nlohmann::json::array();
    for (const QString& text : list) array.push_back(text.toStdString());
    return array;
}

JsonObjectReader::JsonObjectReader(const nlohmann::json& value, std::string path)
    : object_(value), path_(std::move(path)) {
    if (!object_.is_object()) wrongType(object_, path_, "an object");
}

std::string JsonObjectReader::memberPath(const char* name) const {
    return path_.empty() ? std::string(name) : path_ + "." + name;
}

const nlohmann::json& JsonObjectReader::required(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) throw JsonDecodeError(memberPath(name), "required member is missing");
    if (found->is_null()) throw JsonDecodeError(memberPath(name), "required member is null");
    return *found;
}

const nlohmann::json* JsonObjectReader::optional(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
}
