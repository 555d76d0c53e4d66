// The account routes of the stand-in web service, from its user table.
#include "commerce/FakeCommerceServerImpl.h"
#include "commerce/FakeDiagnosticUpload.h"

namespace {

std::string text(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return {};
    auto it = body.find(key);
    if (it == body.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

ScriptedReply ok(nlohmann::json data = nullptr) {
    return ScriptedReply::envelope(0, std::move(data));
}

ScriptedReply refused(long long code) {
    return ScriptedReply::json({{"code", code}, {"msg", "refused"}});
}

ScriptedReply unauthorised() {
    return ScriptedReply::json({{"code", 401}}, 401);
}

nlohmann::json accountData(const FakeUser& user, const std::string& accessToken, const std::string& loginToken) {
    return {{"uid", user.uid},       {"accessToken", accessToken}, {"loginToken", loginToken},
            {"userName", user.email}, {"nickname", user.nickname},  {"email", user.email}};
}

std::string tokenUid(const FakeAccounts& accounts, const RecordedRequest& request) {
    auto it = accounts.accessTokens.find(request.header("access_token"));
    return it == accounts.accessTokens.end() ? std::string() : it->second;
}

ScriptedReply passwordLogin(FakeAccounts& accounts, const nlohmann::json& body) {
    auto user = accounts.users.find(text(body, "userName"));
    if (user == accounts.users.end() || user->second.passwordDigest != text(body, "password")) return refused(2001);
    auto [access, login] = accounts.issue(user->second.uid);
    return ScriptedReply::json({{"code", 0}, {"data", accountData(user->second, access, login)}});
}

ScriptedReply tokenLogin(FakeAccounts& accounts, const nlohmann::json& body) {
    switch (accounts.tokenLogin) {
        case TokenLogin::http401:
            return unauthorised();
        case TokenLogin::http403:
            return ScriptedReply::json({{"code", 403}}, 403);
        case TokenLogin::code4002:
            return refused(4002);
        case TokenLogin::code503:
            return refused(503);
        default:
            break;
    }
    auto login = accounts.loginTokens.find(text(body, "loginToken"));
    if (login == accounts.loginTokens.end()) return refused(4002);
    const FakeUser* user = accounts.byUid(login->second);
    if (user == nullptr || user->email != text(body, "userName")) return refused(4002);
    auto [access, fresh] = accounts.issue(user->uid);
    nlohmann::json data = accountData(*user, access, fresh);
    if (accounts.tokenLogin == TokenLogin::omitLoginToken) data.erase("loginToken");
    if (accounts.tokenLogin == TokenLogin::otherUid) data["uid"] = "77";
    return ScriptedReply::json({{"code", 0}, {"data", data}});
}

ScriptedReply registration(FakeAccounts& accounts, const nlohmann::json& body) {
    const std::string email = text(body, "userName");
    if (accounts.users.count(email) || !accounts.codesSent.count(email) ||
        text(body, "verifyCode") != FakeCommerceServer::verificationCode)
        return refused(1302);
    FakeUser user{std::to_string(accounts.nextUid++), email, text(body, "password"), ""};
    accounts.users[email] = user;
    return ok({{"uid", user.uid}});
}

ScriptedReply login(FakeAccounts& accounts, const nlohmann::json& body) {
    const std::string type = text(body, "loginType");
    if (type == "Email") return passwordLogin(accounts, body);
    if (type == "Phone") return tokenLogin(accounts, body);
    if (type == "Email_V1") return registration(accounts, body);
    return refused(1001);
}

ScriptedReply changePassword(FakeAccounts& accounts, const RecordedRequest& request) {
    const std::string uid = tokenUid(accounts, request);
    if (uid.empty()) return unauthorised();
    for (auto& [email, user] : accounts.users) {
        if (user.uid != uid) continue;
        if (user.passwordDigest != text(request.json, "oldPassword")) return refused(2002);
        user.passwordDigest = text(request.json, "newPassword");
        return ok();
    }
    return unauthorised();
}

ScriptedReply checkCode(FakeAccounts& accounts, const nlohmann::json& body) {
    if (accounts.codesSent.count(text(body, "userName")) &&
        text(body, "verifyCode") == FakeCommerceServer::verificationCode)
        return ok({{"isValid", "Y"}});
    return ok({{"isValid", "N"}, {"failureReason", "mismatch"}});
}

ScriptedReply resetPassword(FakeAccounts& accounts, const nlohmann::json& body) {
    auto user = accounts.users.find(text(body, "userName"));
    if (user == accounts.users.end() || !accounts.codesSent.count(user->first) ||
        text(body, "verifyCode") != FakeCommerceServer::verificationCode)
        return refused(1302);
    user->second.passwordDigest = text(body, "newPassword");
    return ok();
}

ScriptedReply manifest(FakeAccounts& accounts, const RecordedRequest& request) {
    const std::string uid = tokenUid(accounts, request);
    if (uid.empty()) return unauthorised();
    if (text(request.json, "uid") != uid) return ScriptedReply::json({{"code", 403}}, 403);
    return ok({{"signedManifest", accounts.signedManifest}});
}

// The diagnostics upload: a signed-in POST in the clog-v2 format whose body parses strictly; the
// default reply confirms the part by its "id".
ScriptedReply uploadAppLog(FakeAccounts& accounts, const RecordedRequest& request) {
    if (tokenUid(accounts, request).empty()) return unauthorised();
    if (request.header("x-zavren-log-format") != "clog-v2") return ScriptedReply::json({{"code", 400}}, 400);
    const auto form = parseUploadForm(request);
    if (!form) return ScriptedReply::json({{"code", 400}}, 400);
    return ScriptedReply::json({{"code", 0}, {"id", form->fields.at("id")}, {"data", {{"uploadedCount", 1}}}});
}

}  // namespace

const FakeUser* FakeAccounts::byUid(const std::string& uid) const {
    for (const auto& [email, user] : users)
        if (user.uid == uid) return &user;
    return nullptr;
}

std::pair<std::string, std::string> FakeAccounts::issue(const std::string& uid) {
    const std::string number = std::to_string(nextToken++);
    std::string access = "access-" + number;
    std::string login = "login-" + number;
    accessTokens[access] = uid;
    loginTokens[login] = uid;
    return {access, login};
}

ScriptedReply routeAccountRequest(FakeAccounts& accounts, const std::string& path, const RecordedRequest& request) {
    const nlohmann::json& body = request.json;
    if (path == "/VuriroDove/login") return login(accounts, body);
    if (path == "/VuriroDove/password") return changePassword(accounts, request);
    if (path == "/VuriroDove/logout") {
        accounts.accessTokens.erase(request.header("access_token"));
        return ok();
    }
    if (path == "/VuriroDove/userExist")
        return ok({{"existed", accounts.users.count(text(body, "userName")) ? "Y" : "N"}});
    if (path == "/VuriroDove/slideVerify")
        return ok({{"sessionId", "slide-" + std::to_string(accounts.nextChallenge++)},
                   {"yheight", 34},
                   {"originalImage", accounts.backgroundDataUrl},
                   {"slidingImage", accounts.pieceDataUrl}});
    if (path == "/VuriroDove/getVerifyCode") {
        accounts.codesSent.insert(text(body, "userName"));
        return ok();
    }
    if (path == "/VuriroDove/checkVerifyCode") return checkCode(accounts, body);
    if (path == "/VuriroDove/resetPassword") return resetPassword(accounts, body);
    if (path == "/statistic/uploadAppLog") return uploadAppLog(accounts, request);
    if (path == "/gateway/getErrorCode") {
        auto table = accounts.errorCatalogues.find(text(body, "systemLan"));
        return ok(table == accounts.errorCatalogues.end() ? nlohmann::json::array() : table->second);
    }
    if (path == std::string(FakeCommerceServer::pathPrefix) + "/zavren/models/manifest")
        return manifest(accounts, request);
    return ScriptedReply::json({{"code", 404}}, 404);
}
