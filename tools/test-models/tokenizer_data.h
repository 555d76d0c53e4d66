// A SentencePiece model trained for the test models: its serialized bytes and its pieces in id order.
#pragma once

#include <string>
#include <vector>

namespace korvel::testmodels {

struct TokenizerData {
    std::string model_base64;
    std::vector<std::string> pieces;
};

// Reads "<prefix>.model" and "<prefix>.vocab" as written by spm_train.
TokenizerData read_trained_tokenizer(const std::string& prefix);

std::string base64_encode(const std::string& bytes);

}  // namespace korvel::testmodels
