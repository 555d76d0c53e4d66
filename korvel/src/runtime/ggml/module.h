#pragma once

#include "korvel/export.h"
#include "runtime/ggml/tensor_bag.h"
#include "runtime/ggml/tensor_container.h"

namespace ggml_runtime {

class Session;

// Base of every network block: declare weights, build the graph part, upload the weights.
// build_graph must give the same graph for equal inputs and change nothing outside `graph`.
class KORVEL_API Module {
  public:
    virtual ~Module() = default;
    virtual void define_tensors(Session* session) = 0;
    virtual TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) = 0;
    virtual void set_data(Session* session) = 0;
};

}  // namespace ggml_runtime
