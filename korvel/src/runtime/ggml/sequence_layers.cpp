// ReLU, SequenceModule and the activation-cache hook.
#include "runtime/ggml/layers.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

ReLU::ReLU(const std::string& name) : name_(name) {}

TensorBag ReLU::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor in = inputs.get_tensor(0);
    ggml_context* ctx = graph->get_ctx_of_buffer_type(in.buft).ctx;
    // In place only over computed nodes: a leaf that owns its storage (an input, a weight) must keep its
    // values for the next run, also when it is seen through a reshape or a view.
    const ggml_tensor* base = in.tensor;
    while (base->view_src != nullptr) base = base->view_src;
    const bool owns_storage = base->op == GGML_OP_NONE;
    TensorBag out;
    out.add_tensor({owns_storage ? ggml_relu(ctx, in.tensor) : ggml_relu_inplace(ctx, in.tensor), in.buft});
    return out;
}

SequenceModule::SequenceModule(const std::string& name) : name_(name) {}

void SequenceModule::define_tensors(Session* session) {
    for (auto& child : children_) child->define_tensors(session);
}

TensorBag SequenceModule::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    TensorBag current;
    TensorBag next_input = std::move(inputs);
    for (auto& child : children_) {
        current = child->build_graph(session, next_input, graph);
        next_input = current;
    }
    return current;
}

void SequenceModule::set_data(Session* session) {
    for (auto& child : children_) child->set_data(session);
}

ggml_tensor* cached_q8_input(Session*, TensorContainer*, const ggml_bf_tensor&, ggml_tensor* input) {
    return input;
}

}  // namespace ggml_runtime
