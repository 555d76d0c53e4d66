#pragma once
// The stand-in's reading of one diagnostics upload request: the multipart body parsed strictly.
#include <map>
#include <optional>
#include <string>

#include "commerce/FakeCommerceServer.h"

struct FakeUploadForm {
    std::string boundary;
    std::map<std::string, std::string> fields;
    std::string filename;
    std::string file;
};

// The form of a POST with "multipart/form-data; boundary=<[A-Za-z0-9-]{1,80}>": exactly the eight
// metadata fields and one file part, then the closing line; absent on any deviation.
std::optional<FakeUploadForm> parseUploadForm(const RecordedRequest& request);
