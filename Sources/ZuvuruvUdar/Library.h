#pragma once
// The whole lecture library of one data directory: the lectures in order and the selected one's id.
// Its JSON form is the content of "library.json". Decoding accepts any schema version; the store
// refuses the ones it does not know.
#include <QList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "ZuvuruvUdar/Lecture.h"

struct Library {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    QList<Lecture> lectures;
    std::optional<QUuid> selectedID;  // not checked against the lectures here

    nlohmann::json toJson() const;  // throws JsonEncodeError for a non-finite number anywhere
    // Any failure, down to one member of one record, fails the whole library (JsonDecodeError).
    static Library fromJson(const nlohmann::json& value);
    friend bool operator==(const Library& a, const Library& b) = default;
};
