#pragma once

// Internal: the graph-cache entry of a Session and the input signature it is keyed by.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ggml/graph_work.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

// Everything of one input that decides the graph: host data, `upload` and `sync_upload` are not part.
struct Session::InputSignature {
    std::string name;
    uint32_t type = 0;
    int64_t ne[4] = {1, 1, 1, 1};
    bool persistent = false;
    bool has_device = false;
    uintptr_t device_address = 0;  // device data address plus offset

    bool operator==(const InputSignature& other) const;
};

struct Session::CachedRun {
    std::unique_ptr<TensorContainer> container;
    TensorBag inputs;
    TensorBag outputs;
    std::vector<uint8_t> graph_mem;
    ggml_cgraph* graph = nullptr;
    std::vector<NodeAssignment> schedule;
    std::vector<ggml_tensor*> state_views;
    uint64_t epoch = 0;
    GraphWork work;
    bool direct = false;
    ggml_backend_t direct_backend = nullptr;
    std::vector<InputSignature> signature;
};

}  // namespace ggml_runtime
