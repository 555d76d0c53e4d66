#include "Multipart.h"

#include <algorithm>
#include <cctype>

namespace engine {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of `key=` in a header's parameters, quoted or not.
std::string parameter(std::string_view header, std::string_view key) {
    std::string lowered = lower(header);
    std::string wanted = std::string(key) + "=";
    size_t at = 0;
    while ((at = lowered.find(wanted, at)) != std::string::npos) {
        bool startsWord = at == 0 || lowered[at - 1] == ';' || lowered[at - 1] == ' ';
        size_t value = at + wanted.size();
        if (!startsWord) {
            at = value;
            continue;
        }
        if (value < header.size() && header[value] == '"') {
            size_t end = header.find('"', value + 1);
            if (end == std::string_view::npos) return {};
            return std::string(header.substr(value + 1, end - value - 1));
        }
        size_t end = header.find(';', value);
        return std::string(
            trim(header.substr(value, end == std::string_view::npos ? std::string_view::npos : end - value)));
    }
    return {};
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    if (lower(trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data")
        return std::nullopt;
    std::string boundary = parameter(contentType, "boundary");
    if (boundary.empty() || boundary.size() > 200) return std::nullopt;
    return boundary;
}

std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary,
                                                         size_t maxParts) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string partEnd = "\r\n" + delimiter;
    std::vector<MultipartPart> parts;
    size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    at += delimiter.size();
    for (;;) {
        if (body.substr(at, 2) == "--") return parts;  // closing delimiter
        if (body.substr(at, 2) != "\r\n" || parts.size() == maxParts) return std::nullopt;
        at += 2;
        // A part without headers has its blank line right after the delimiter's.
        const size_t headersEnd = body.substr(at, 2) == "\r\n" ? at : body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        const size_t dataStart = headersEnd == at ? at + 2 : headersEnd + 4;
        MultipartPart part;
        std::string_view headers = body.substr(at, headersEnd - at);
        while (!headers.empty()) {
            size_t lineEnd = headers.find("\r\n");
            std::string_view line = headers.substr(0, lineEnd);
            headers.remove_prefix(lineEnd == std::string_view::npos ? headers.size() : lineEnd + 2);
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string name = lower(trim(line.substr(0, colon)));
            std::string_view value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                part.name = parameter(value, "name");
                part.filename = parameter(value, "filename");
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        size_t next = body.find(partEnd, dataStart);
        if (next == std::string_view::npos) return std::nullopt;
        part.data = body.substr(dataStart, next - dataStart);
        parts.push_back(std::move(part));
        at = next + 2 + delimiter.size();
    }
}

const MultipartPart* findPart(const std::vector<MultipartPart>& parts, std::string_view name) {
    for (const MultipartPart& part : parts)
        if (part.name == name) return &part;
    return nullptr;
}

}  // namespace engine
