#include "ZuvuruvUdar/Library.h"

#include "ZuvuruvUdar/StrictJson.h"

nlohmann::json Library::toJson() const {
    nlohmann::json lectureArray = nlohmann::json::array();
    for (const Lecture& lecture : lectures) lectureArray.push_back(lecture.toJson());
    nlohmann::json json = {{"schemaVersion", schemaVersion}, {"lectures", std::move(lectureArray)}};
    if (selectedID) json["selectedID"] = jsonFromUuid(*selectedID);
    return json;
}

Library Library::fromJson(const nlohmann::json& value) {
    const JsonObjectReader reader(value, "");
    Library library;
    library.schemaVersion = reader.int64("schemaVersion");
    const auto lectures = reader.list<Lecture>("lectures", &Lecture::fromJson);
    library.lectures = QList<Lecture>(lectures.begin(), lectures.end());
    library.selectedID = reader.optionalUuid("selectedID");
    return library;
}
