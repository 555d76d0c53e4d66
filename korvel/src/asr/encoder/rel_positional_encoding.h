// The relative positional table of the FastConformer encoder and the rows it hands the layers.
#pragma once

#include <string>

#include "korvel/export.h"
#include "runtime/ggml/module.h"

namespace ggml_runtime {

// Table [d_model, 2 * max_len - 1]: row r encodes the relative position max_len - 1 - r.
class KORVEL_API RelPositionalEncoding : public Module {
  public:
    RelPositionalEncoding(const std::string& name, int d_model, int max_len);

    void define_tensors(Session* session) override;
    // Appends pos [d_model, 2T - 1] (positions T - 1 down to -(T - 1)) to the bag of embeddings.
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

    // The table computed in a graph from the file's frequency, position and interleave tensors.
    ggml_bf_tensor get_pe_tensor(Session* session, TensorContainer* graph);

    const std::string& table_name() const { return table_name_; }
    int max_len() const { return max_len_; }

  private:
    std::string name_;
    int d_model_;
    int max_len_;
    std::string table_name_;
};

}  // namespace ggml_runtime
