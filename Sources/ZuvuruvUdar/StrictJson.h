#pragma once
// Strict JSON reading and writing over nlohmann::json, the one rule set of every stored and exchanged
// value type:
// - a required member must be present and not null, and of the right JSON type;
// - an optional member reads as absent when it is missing or null, and is left out when absent;
// - members of other names are ignored;
// - integers are signed 64-bit: an unsigned above INT64_MAX is refused, and a number with a fraction
//   part is refused, but an integral number such as 2.0 or 1e2 reads as an integer when it lies in
//   [-2^63, 2^63);
// - NaN and the infinities are refused on encoding (nlohmann would write them as null, which the
//   reader then refuses, so the file would no longer load);
// - UUIDs in the 36-character form (either case on reading, upper case on writing), instants as seconds
//   since 2001-01-01 UTC, texts as UTF-8.
// Decoding failures throw JsonDecodeError naming the member path ("lectures[2].records[0].id").
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZuvuruvUdar/Instant.h"

class JsonDecodeError : public std::runtime_error {
  public:
    JsonDecodeError(const std::string& path, const std::string& reason);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string path_;
    std::string reason_;
};

class JsonEncodeError : public std::runtime_error {
  public:
    explicit JsonEncodeError(const std::string& reason) : std::runtime_error(reason) {}
};

// The deepest nesting of arrays and objects a decoded document may have (the outermost value is level
// 1). Decoding code recurses once per level; without a bound a small hostile document (50,000 "[" in
// 100 KB) would overflow the stack.
constexpr int maximumJsonDepth = 256;

// Parses bytes as one JSON document (nlohmann also refuses invalid UTF-8 inside strings); a document
// nested deeper than maximumJsonDepth is a decode error.
nlohmann::json parseJsonStrict(const QByteArray& bytes);
// The reason a JsonDecodeError gives for a document nested deeper than maximumJsonDepth.
std::string nestingTooDeep();
// Writes compact (indent < 0) or indented JSON; refuses NaN and infinities anywhere in the value.
QByteArray encodeJsonStrict(const nlohmann::json& value, int indent = -1);

// True exactly when d is finite and -2^63 <= d < 2^63, so that the cast to int64 is defined.
bool doubleFitsInt64(double d);

// Single values, with `path` naming them in the error.
QString jsonToString(const nlohmann::json& value, const std::string& path);
bool jsonToBool(const nlohmann::json& value, const std::string& path);
std::int64_t jsonToInt64(const nlohmann::json& value, const std::string& path);
double jsonToDouble(const nlohmann::json& value, const std::string& path);
QUuid jsonToUuid(const nlohmann::json& value, const std::string& path);
Instant jsonToInstant(const nlohmann::json& value, const std::string& path);
QStringList jsonToStringList(const nlohmann::json& value, const std::string& path);

// Encoding of single values.
nlohmann::json jsonFromString(const QString& text);
nlohmann::json jsonFromDouble(double d);  // throws JsonEncodeError for NaN and infinities
nlohmann::json jsonFromUuid(const QUuid& uuid);
nlohmann::json jsonFromInstant(const Instant& instant);
nlohmann::json jsonFromStringList(const QStringList& list);

// Reads the members of one JSON object; the constructor refuses anything but an object.
class JsonObjectReader {
  public:
    JsonObjectReader(const nlohmann::json& value, std::string path);

    const std::string& path() const { return path_; }
    std::string memberPath(const char* name) const;

    // The member, present and not null; throws otherwise.
    const nlohmann::json& required(const char* name) const;
    // The member, or nullptr when it is missing or null.
    const nlohmann::json* optional(const char* name) const;

    QString string(const char* name) const { return jsonToString(required(name), memberPath(name)); }
    bool boolean(const char* name) const { return jsonToBool(required(name), memberPath(name)); }
    std::int64_t int64(const char* name) const { return jsonToInt64(required(name), memberPath(name)); }
    double number(const char* name) const { return jsonToDouble(required(name), memberPath(name)); }
    QUuid uuid(const char* name) const { return jsonToUuid(required(name), memberPath(name)); }
    Instant instant(const char* name) const { return jsonToInstant(required(name), memberPath(name)); }
    QStringList stringList(const char* name) const {
        return jsonToStringList(required(name), memberPath(name));
    }

    std::optional<QString> optionalString(const char* name) const { return readOptional(name, jsonToString); }
    std::optional<bool> optionalBoolean(const char* name) const { return readOptional(name, jsonToBool); }
    std::optional<std::int64_t> optionalInt64(const char* name) const {
        return readOptional(name, jsonToInt64);
    }
    std::optional<double> optionalNumber(const char* name) const { return readOptional(name, jsonToDouble); }
    std::optional<QUuid> optionalUuid(const char* name) const { return readOptional(name, jsonToUuid); }
    std::optional<Instant> optionalInstant(const char* name) const {
        return readOptional(name, jsonToInstant);
    }

    // A required array whose elements decode with `element(json, path)`.
    template <typename T>
    std::vector<T> list(const char* name,
                        const std::function<T(const nlohmann::json&, const std::string&)>& element) const {
        const nlohmann::json& array = required(name);
        const std::string arrayPath = memberPath(name);
        if (!array.is_array()) throw JsonDecodeError(arrayPath, "expected an array");
        std::vector<T> result;
        result.reserve(array.size());
        for (size_t i = 0; i < array.size(); ++i) {
            result.push_back(element(array[i], arrayPath + "[" + std::to_string(i) + "]"));
        }
        return result;
    }

    // A required or optional member decoded with `decode(json, path)`.
    template <typename Decode>
    auto decode(const char* name, Decode decodeValue) const {
        return decodeValue(required(name), memberPath(name));
    }
    template <typename Decode>
    auto decodeOptional(const char* name, Decode decodeValue) const
        -> std::optional<decltype(decodeValue(std::declval<const nlohmann::json&>(), std::string()))> {
        const nlohmann::json* member = optional(name);
        if (member == nullptr) return std::nullopt;
        return decodeValue(*member, memberPath(name));
    }

  private:
    template <typename Read>
    auto readOptional(const char* name, Read read) const
        -> std::optional<decltype(read(std::declval<const nlohmann::json&>(), std::string()))> {
        const nlohmann::json* member = optional(name);
        if (member == nullptr) return std::nullopt;
        return read(*member, memberPath(name));
    }

    const nlohmann::json& object_;
    std::string path_;
};
