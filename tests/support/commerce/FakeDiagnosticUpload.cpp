#include "commerce/FakeDiagnosticUpload.h"

#include <regex>
#include <set>

std::optional<FakeUploadForm> parseUploadForm(const RecordedRequest& request) {
    static const std::regex contentType(R"(multipart/form-data; boundary=([A-Za-z0-9-]{1,80}))");
    std::smatch match;
    const std::string type = request.header("content-type");
    if (request.method != "POST" || !std::regex_match(type, match, contentType)) return std::nullopt;
    FakeUploadForm form;
    form.boundary = match[1];
    const std::string& body = request.body;
    const std::string opening = "--" + form.boundary + "\r\n";
    const std::string separator = "\r\n--" + form.boundary;
    static const std::regex fieldHeader(R"re(Content-Disposition: form-data; name="([A-Za-z]+)")re");
    static const std::regex fileHeader(
        R"re(Content-Disposition: form-data; name="file"; filename="([^"\r\n]+)"\r\nContent-Type: application/octet-stream)re");
    size_t at = 0;
    bool sawFile = false;
    while (body.compare(at, opening.size(), opening) == 0) {
        at += opening.size();
        const size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos) return std::nullopt;
        const std::string headers = body.substr(at, headersEnd - at);
        at = headersEnd + 4;
        const size_t end = body.find(separator, at);
        if (end == std::string::npos) return std::nullopt;
        const std::string content = body.substr(at, end - at);
        at = end + 2;
        std::smatch name;
        if (!sawFile && std::regex_match(headers, name, fileHeader)) {
            sawFile = true;
            form.filename = name[1];
            form.file = content;
        } else if (!sawFile && std::regex_match(headers, name, fieldHeader) && !form.fields.count(name[1])) {
            form.fields[name[1]] = content;
        } else {
            return std::nullopt;
        }
    }
    if (!sawFile || body.substr(at) != "--" + form.boundary + "--\r\n") return std::nullopt;
    static const std::set<std::string> expected = {"appVersion", "cpuArch", "device", "id",
                                                   "logLevel",   "model",   "sysVersion", "userId"};
    std::set<std::string> names;
    for (const auto& [key, value] : form.fields) names.insert(key);
    if (names != expected) return std::nullopt;
    return form;
}
