// The inverse-text-normalisation hook. This build has no normaliser engine: an Itn is never available
// and leaves text unchanged.
#pragma once

#include <string>

#include "korvel/export.h"

namespace korvel::asr::postproc {

class KORVEL_API Itn {
  public:
    // A non-empty directory writes a warning to standard error that ITN is disabled in this build.
    explicit Itn(const std::string& model_dir);
    ~Itn();
    Itn(const Itn&) = delete;
    Itn& operator=(const Itn&) = delete;

    // Returns `text` unchanged and clears *alignment when given. An available normaliser returns the
    // normalised text and, when asked, the alignment description update_word_timings reads.
    std::string normalize(const std::string& text, std::string* alignment) const;
    std::string alignment(const std::string& text) const;

    // Whether the normaliser can rewrite text; always false here.
    bool available = false;

  private:
    void* engine_ = nullptr;
};

}  // namespace korvel::asr::postproc
