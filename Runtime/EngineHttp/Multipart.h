// multipart/form-data bodies, as the application sends segment uploads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct MultipartPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string_view data;  // a view into the body it was parsed from
};

// The boundary parameter of a multipart Content-Type, or nothing when the type is not multipart/form-data.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Far more than any upload of ours carries. Each part costs its record on top of the body, so without a
// bound a body of empty parts grows several times its size while it is split.
constexpr size_t kMaxMultipartParts = 16;

// Splits the body into its parts; nothing when the framing is broken or it has more than `maxParts` parts.
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary,
                                                         size_t maxParts = kMaxMultipartParts);

const MultipartPart* findPart(const std::vector<MultipartPart>& parts, std::string_view name);

}  // namespace engine
