#include "tokenizer_data.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::testmodels {

std::string base64_encode(const std::string& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

TokenizerData read_trained_tokenizer(const std::string& prefix) {
    std::ifstream model(prefix + ".model", std::ios::binary);
    std::ifstream vocab(prefix + ".vocab");
    if (!model || !vocab) throw std::runtime_error("cannot read the trained tokenizer " + prefix);
    std::ostringstream bytes;
    bytes << model.rdbuf();
    TokenizerData data;
    data.model_base64 = base64_encode(bytes.str());
    for (std::string line; std::getline(vocab, line);) {
        const auto tab = line.find('\t');
        data.pieces.push_back(tab == std::string::npos ? line : line.substr(0, tab));
    }
    if (data.pieces.empty()) throw std::runtime_error("the trained tokenizer " + prefix + " has no pieces");
    return data;
}

}  // namespace korvel::testmodels
