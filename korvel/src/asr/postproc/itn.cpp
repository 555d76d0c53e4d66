#include "korvel/asr/itn.h"

#include <cstdio>

namespace korvel::asr::postproc {

Itn::Itn(const std::string& model_dir) {
    if (model_dir.empty()) return;
    std::fprintf(stderr,
                 "[itn] WARNING: --itn-model-dir set (%s) but this build has no ITN support (configure with "
                 "-DKORVEL_WITH_NORM=ON). ITN disabled.\n",
                 model_dir.c_str());
}

Itn::~Itn() = default;

std::string Itn::normalize(const std::string& text, std::string* alignment) const {
    if (alignment) alignment->clear();
    return text;
}

std::string Itn::alignment(const std::string&) const {
    return {};
}

}  // namespace korvel::asr::postproc
