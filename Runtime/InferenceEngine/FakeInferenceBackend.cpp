#include "FakeInferenceBackend.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace inference {

namespace {

constexpr size_t kBlockPrefix = 400;
constexpr size_t kMaxDigest = 24000;
constexpr size_t kMaxListItems = 5;

uint32_t le32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t le16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// Cuts at a UTF-8 character boundary at or before `limit` bytes.
std::string prefixBytes(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t cut = limit;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::vector<std::string> blocks(const std::string& transcript) {
    std::vector<std::string> result;
    std::string current;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty()) {
            if (!trim(current).empty()) result.push_back(trim(current));
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    if (!trim(current).empty()) result.push_back(trim(current));
    return result;
}

std::vector<std::string> lines(const std::string& transcript) {
    std::vector<std::string> result;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
        if (!trim(line).empty()) result.push_back(trim(line));
    return result;
}

bool endsWith(const std::string& text, char c) {
    return !text.empty() && text.back() == c;
}

nlohmann::json content(const std::string& transcript, const std::string& tag) {
    std::vector<std::string> all = lines(transcript);
    std::vector<std::string> parts = blocks(transcript);
    auto tagged = [&](const std::string& text) { return tag.empty() ? text : tag + text; };
    nlohmann::json keyPoints = nlohmann::json::array(), terms = nlohmann::json::array(),
                   actions = nlohmann::json::array(), questions = nlohmann::json::array();
    for (const std::string& line : all) {
        size_t colon = line.find(':');
        if (endsWith(line, '?')) {
            if (questions.size() < kMaxListItems) questions.push_back(tagged(line));
        } else if (colon != std::string::npos && colon > 0 && colon + 1 < line.size()) {
            if (terms.size() < kMaxListItems)
                terms.push_back({{"term", tagged(trim(line.substr(0, colon)))},
                                 {"definition", tagged(trim(line.substr(colon + 1)))}});
        } else if (endsWith(line, '!') || line.find("should") != std::string::npos) {
            if (actions.size() < kMaxListItems) actions.push_back(tagged(line));
        } else if (keyPoints.size() < kMaxListItems) {
            keyPoints.push_back(tagged(prefixBytes(line, kBlockPrefix)));
        }
    }
    return {{"overview", tagged(parts.empty() ? std::string() : prefixBytes(parts.front(), kBlockPrefix))},
            {"key_points", keyPoints},
            {"terms", terms},
            {"action_items", actions},
            {"open_questions", questions}};
}

}  // namespace

double wavDurationSeconds(std::string_view wav) {
    if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE") {
        throw BackendError(400, "INVALID_AUDIO");
    }
    uint32_t byteRate = 0;
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        std::string_view id = wav.substr(at, 4);
        uint32_t size = le32(wav, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size()) {
            if (le16(wav, body) != 1) throw BackendError(400, "INVALID_AUDIO");  // PCM only
            byteRate = le32(wav, body + 8);
        } else if (id == "data") {
            if (byteRate == 0) break;
            uint64_t available = std::min<uint64_t>(size, wav.size() - body);
            return static_cast<double>(available) / byteRate;
        }
        at = body + size + (size & 1);
    }
    throw BackendError(400, "INVALID_AUDIO");
}

void FakeInferenceBackend::warmup(const std::string&, const std::string&) {
    if (faults_.warmupFails) throw BackendError(500, "WARMUP_FAILED");
}

AsrResult FakeInferenceBackend::recognize(std::string_view wav, const std::string&,
                                          const std::string& targetLanguage) {
    int number = ++recognitions_;
    if (faults_.asrFailEvery > 0 && number % faults_.asrFailEvery == 0) throw BackendError(500, "ASR_FAILED");
    char text[64];
    std::snprintf(text, sizeof text, "segment of %.2f s", wavDurationSeconds(wav));
    return {text, "[" + targetLanguage + "] " + text};
}

std::string FakeInferenceBackend::translate(const std::string& text, const std::string& targetLanguage) {
    return "[" + targetLanguage + "] " + text;
}

std::string FakeInferenceBackend::digest(const SummaryRequest& request) {
    if (!faults_.summaryDetail.empty()) throw BackendError(503, faults_.summaryDetail);
    std::string digest;
    for (const std::string& block : blocks(request.transcript)) {
        if (!digest.empty()) digest += "\n\n";
        digest += prefixBytes(block, kBlockPrefix);
    }
    digest = prefixBytes(digest, kMaxDigest);
    return trim(digest).empty() ? std::string("(no content)") : digest;
}

nlohmann::json FakeInferenceBackend::summarize(const SummaryRequest& request) {
    if (!faults_.summaryDetail.empty()) throw BackendError(503, faults_.summaryDetail);
    return {{"source_summary", content(request.transcript, "")},
            {"translation_summary", content(request.transcript, "[" + request.outputLanguage + "] ")}};
}

}  // namespace inference
