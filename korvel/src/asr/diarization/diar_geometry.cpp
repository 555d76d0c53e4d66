#include <stdexcept>
#include <string>

#include "korvel/asr/component_config.h"

namespace korvel::asr {

DiarGeometry DiarGeometry::preset(const std::string& name) {
    if (name == "streaming") return DiarGeometry{160, 80, 20, 80, 0, 0};
    if (name == "offline") return DiarGeometry{312, 100, 100, 100, 0, 0};
    throw std::invalid_argument("unknown diarizer geometry preset '" + name + "' (expected streaming | offline)");
}

int DiarGeometry::validate(int n_spk, int sil, int limit) const {
    auto fail = [](const std::string& what) { throw std::invalid_argument("diar geometry: " + what); };
    if (chunk_len < 1) fail("chunk_len must be >= 1 (got " + std::to_string(chunk_len) + ")");
    if (spkcache_update_period < 1)
        fail("spkcache_update_period must be >= 1 (got " + std::to_string(spkcache_update_period) + ")");
    if (fifo_len < 0 || chunk_left_context < 0 || chunk_right_context < 0) fail("fifo_len and contexts must be >= 0");
    const long long need = (1LL + sil) * n_spk;
    if (spkcache_len < need)
        fail("spkcache_len must be >= (1 + sil_frames_per_spk) * n_spk = " + std::to_string(need) + " (got " +
             std::to_string(spkcache_len) + ")");
    const long long total = (long long)spkcache_len + fifo_len + chunk_left_context + chunk_len + chunk_right_context;
    if (total > limit)
        fail("total sequence length " + std::to_string(total) + " exceeds the encoder rel-pos table (" +
             std::to_string(limit) + ")");
    return int(total);
}

}  // namespace korvel::asr
