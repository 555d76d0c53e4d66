#include "ZuvuruvUdar/AccountIdentity.h"

#include "ZuvuruvUdar/StrictJson.h"

nlohmann::json AccountIdentity::toJson() const {
    return {{"uid", jsonFromString(uid)},
            {"userName", jsonFromString(userName)},
            {"nickname", jsonFromString(nickname)},
            {"email", jsonFromString(email)}};
}

AccountIdentity AccountIdentity::fromJson(const nlohmann::json& json, const std::string& path) {
    const JsonObjectReader reader(json, path);
    return {reader.string("uid"), reader.string("userName"), reader.string("nickname"), reader.string("email")};
}
