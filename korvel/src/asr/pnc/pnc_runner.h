// Restores punctuation and capitalisation in a plain transcript: tokenises it, runs the model over
// windows of at most max_seq_length tokens and rebuilds the text word by word from the labels.
#pragma once

#include <string>

#include "asr/pnc/pnc_model.h"
#include "asr/pnc/wordpiece_tokenizer.h"
#include "korvel/export.h"

namespace korvel::asr::pnc {

class KORVEL_API PncRunner {
  public:
    // The model is not owned and must outlive the runner.
    explicit PncRunner(PncModel* model);

    // White space is collapsed to single spaces; a text with no words comes back unchanged.
    std::string postprocess(const std::string& text) const;

    const WordPieceTokenizer& tokenizer() const { return tokenizer_; }

  private:
    PncModel* model_;
    WordPieceTokenizer tokenizer_;
    int upper_label_ = -1;
};

}  // namespace korvel::asr::pnc
