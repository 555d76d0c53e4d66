#include "runtime/ggml/tensor_bag.h"

namespace ggml_runtime {

ggml_bf_tensor TensorBag::get_tensor(size_t index) const {
    GGML_ASSERT(index < tensors.size());
    return tensors[index];
}

void TensorBag::set_first_tensor(ggml_bf_tensor tensor) {
    if (tensors.empty()) {
        tensors.push_back(tensor);
    } else {
        tensors[0] = tensor;
    }
}

}  // namespace ggml_runtime
