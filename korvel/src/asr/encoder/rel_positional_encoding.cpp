#include "asr/encoder/rel_positional_encoding.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "asr/encoder/graph_util.h"
#include "runtime/ggml/log.h"
#include "runtime/ggml/session.h"

namespace ggml_runtime {

RelPositionalEncoding::RelPositionalEncoding(const std::string& name, int d_model, int max_len)
    : name_(name), d_model_(d_model), max_len_(max_len), table_name_(name + ".pe") {}

void RelPositionalEncoding::define_tensors(Session* session) {
    session->weights->create_tensor_2d(table_name_, GGML_TYPE_F32, d_model_, 2 * int64_t(max_len_) - 1);
}

TensorBag RelPositionalEncoding::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const ggml_bf_tensor x = inputs.get_tensor(0);
    const int64_t t = x.tensor->ne[1];
    if (t > max_len_) {
        throw std::runtime_error(name_ + ": input has " + std::to_string(t) +
                                 " encoder frames, exceeding the offline positional-encoding limit of " +
                                 std::to_string(max_len_));
    }
    const ggml_bf_tensor pe = session->weights->get_tensor_by_name(table_name_);
    ggml_context* ctx = korvel::asr::graph::ctx_of(graph, pe);
    ggml_tensor* pos = ggml_view_2d(ctx, pe.tensor, d_model_, 2 * t - 1, pe.tensor->nb[1],
                                    size_t(max_len_ - t) * pe.tensor->nb[1]);
    inputs.add_tensor({pos, pe.buft});
    return inputs;
}

void RelPositionalEncoding::set_data(Session* session) {
    ggml_tensor* pe = session->weights->get_tensor_by_name(table_name_).tensor;
    const size_t n = ggml_nbytes(pe);
    if (session->loader != nullptr && session->loader->has_tensor(table_name_)) {
        // A table of another size would be read past its end into the next tensor.
        const int64_t have = session->loader->get_tensor_n_elements(table_name_);
        if (have != ggml_nelements(pe) || session->loader->get_tensor_type(table_name_) != GGML_TYPE_F32) {
            throw std::runtime_error("invalid model geometry: " + table_name_ + "=" + std::to_string(have));
        }
        ggml_backend_tensor_set(pe, session->loader->get_tensor_file_data(table_name_, n), 0, n);
        return;
    }
    // Without a table the attention would read whatever the allocator left there; zeros at least make
    // the output deterministic while the error log says why it is wrong.
    std::vector<uint8_t> buffer(n, 0);
    const char* path = session->params.pe_bin_path;
    if (path == nullptr || path[0] == '\0') {
        log_internal(GGML_LOG_LEVEL_ERROR, __FILE__, __LINE__, "set_data",
                     "pos_enc: no GGUF pe tensor and no pe_bin_path set\n");
    } else {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
        if (!file) {
            log_internal(GGML_LOG_LEVEL_ERROR, __FILE__, __LINE__, "set_data", "open pe.bin failed\n");
        } else if (std::fread(buffer.data(), 1, n, file.get()) != n) {
            log_internal(GGML_LOG_LEVEL_ERROR, __FILE__, __LINE__, "set_data", "read pe.bin failed\n");
        }
    }
    ggml_backend_tensor_set(pe, buffer.data(), 0, n);
}

ggml_bf_tensor RelPositionalEncoding::get_pe_tensor(Session* session, TensorContainer* graph) {
    const ggml_bf_tensor div = session->weights->get_tensor_by_name(name_ + ".div_term");
    const ggml_bf_tensor positions = session->weights->get_tensor_by_name(name_ + ".positions");
    const ggml_bf_tensor i1 = session->weights->get_tensor_by_name(name_ + ".interleave_1");
    const ggml_bf_tensor i2 = session->weights->get_tensor_by_name(name_ + ".interleave_2");
    ggml_context* ctx = korvel::asr::graph::ctx_of(graph, div);
    const int64_t f = div.tensor->ne[0];
    const int64_t p = positions.tensor->ne[0];
    // out_prod(a [m, 1], b [n, 1]) is the outer product [m, n].
    ggml_tensor* angles = ggml_out_prod(ctx, ggml_reshape_2d(ctx, div.tensor, f, 1),
                                        ggml_reshape_2d(ctx, positions.tensor, p, 1));
    ggml_tensor* c = ggml_reshape_2d(ctx, ggml_cos(ctx, angles), f * p, 1);
    ggml_tensor* s = ggml_reshape_2d(ctx, ggml_sin(ctx, angles), f * p, 1);
    ggml_tensor* a =
        ggml_reshape_2d(ctx, ggml_out_prod(ctx, ggml_reshape_2d(ctx, i1.tensor, 2, 1), c), 2 * f, p);
    ggml_tensor* b =
        ggml_reshape_2d(ctx, ggml_out_prod(ctx, ggml_reshape_2d(ctx, i2.tensor, 2, 1), s), 2 * f, p);
    ggml_bf_tensor table{ggml_add_inplace(ctx, a, b), div.buft};
    session->weights->cache_tensor(table_name_, table);
    return table;
}

}  // namespace ggml_runtime
