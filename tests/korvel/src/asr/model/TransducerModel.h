// Loading a model file as a transducer, for the tests that drive RnntModel directly.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"

namespace korvel_test {

// Throws when the file holds another kind of model, so a test fails on its cause rather than on a null.
inline std::unique_ptr<korvel::asr::RnntModel> load_rnnt(ggml_runtime::BackendManager& backend, const std::string& path,
                                                          const korvel::asr::BatchingConfig& batching = {}) {
    std::unique_ptr<korvel::asr::AsrModel> m = korvel::asr::AsrModel::load(backend, path, batching);
    auto* r = dynamic_cast<korvel::asr::RnntModel*>(m.get());
    if (r == nullptr) throw std::runtime_error("not a transducer model");
    m.release();
    return std::unique_ptr<korvel::asr::RnntModel>(r);
}

}  // namespace korvel_test
