// A tensor dump: the hand-off from a converter script to the importer. "<prefix>.json" holds
// {"metadata": {...}, "tensors": [{"name", "shape", "offset"}]} with shapes in numpy order (outermost
// first) and byte offsets into "<prefix>.bin", which holds little-endian F32 values.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gguf_model_writer.h"

namespace korvel::testmodels {

class TensorDump {
  public:
    // Reads and validates the index; values are read from the .bin file as tensors are taken.
    // Throws std::runtime_error naming the file and the fault.
    static TensorDump open(const std::string& prefix);

    const nlohmann::json& metadata() const { return metadata_; }
    const std::string& prefix() const { return prefix_; }
    bool has(const std::string& name) const;

    // The values of the tensor a layout asks for under its ggml shape (innermost first); refuses, naming
    // the tensor, a tensor the dump lacks or whose numpy shape is not that shape reversed (unit extents
    // that GGUF drops, leading in numpy order, do not count).
    std::vector<float> take(const std::string& name, const std::vector<int64_t>& ggml_shape);
    // Refuses, naming it, the first dump tensor no take() asked for.
    void require_all_taken() const;
    // take() as the writer's value hook.
    GgufModelWriter::ValueHook value_hook();

  private:
    struct Entry {
        std::string name;
        std::vector<int64_t> shape;  // numpy order
        uint64_t offset = 0;
        uint64_t count = 0;
    };

    const Entry* find(const std::string& name) const;

    std::string prefix_;
    nlohmann::json metadata_;
    std::vector<Entry> entries_;
    uint64_t bin_size_ = 0;
    std::set<std::string> taken_;
};

// "[a, b, c]" for error texts.
std::string shape_text(const std::vector<int64_t>& shape);

}  // namespace korvel::testmodels
