#include "runtime/ggml/graph_work.h"

#include <algorithm>
#include <cmath>

namespace ggml_runtime {

namespace {

// One thread does about this much of the library's arithmetic in half a millisecond; below it
// per graph, waking a second thread and meeting it at every node costs more than it saves.
constexpr double kOperationsPerThread = 2.5e7;
// A node this small takes a thread a few microseconds, about what one barrier between threads costs.
constexpr double kOperationsPerSharedNode = 1.0e5;
// One thread reads a matrix from memory at about 8 GB/s, in the time it does six operations a byte: a
// product over a few rows (a transducer's predictor and joint steps, 36 M operations over 30 MB of
// weights) takes a thread 4.5 ms, not the 0.7 ms its arithmetic alone would.
constexpr double kOperationsPerMatrixByte = 6.0;

bool computes(const ggml_tensor* node) {
    switch (node->op) {
        case GGML_OP_NONE:
        case GGML_OP_VIEW:
        case GGML_OP_RESHAPE:
        case GGML_OP_PERMUTE:
        case GGML_OP_TRANSPOSE:
            return false;
        default:
            return (node->flags & GGML_TENSOR_FLAG_COMPUTE) != 0;
    }
}

double elements(const ggml_tensor* t) {
    return t != nullptr ? static_cast<double>(ggml_nelements(t)) : 0.0;
}

double node_operations(const ggml_tensor* node) {
    const ggml_tensor* a = node->src[0];
    const ggml_tensor* b = node->src[1];
    switch (node->op) {
        case GGML_OP_MUL_MAT:
        case GGML_OP_OUT_PROD:
            // Every output element is a dot product over the shared extent.
            return 2.0 * elements(node) * static_cast<double>(a->ne[0]);
        case GGML_OP_CONV_2D_DW:
        case GGML_OP_CONV_TRANSPOSE_1D:
        case GGML_OP_CONV_TRANSPOSE_2D:
            return 2.0 * elements(node) * static_cast<double>(a->ne[0] * a->ne[1]);
        case GGML_OP_FLASH_ATTN_EXT:
            // Scores and weighted values: two products over the keys' length for every output element.
            return 4.0 * elements(node) * static_cast<double>(b->ne[1]);
        case GGML_OP_CUSTOM:
            // An in-place custom node rewrites part of its input (the padding of a batch); the others are
            // attention over their own sequence: each output element reads a score row as long as the
            // output has rows, in three passes.
            if (node->view_src != nullptr) return elements(node);
            return 6.0 * elements(node) * static_cast<double>(node->ne[1]);
        default:
            return elements(node) + elements(a) + elements(b);
    }
}

// A product reads its matrix once: the time that takes, in operations, beside the arithmetic.
double matrix_read(const ggml_tensor* node) {
    if (node->op != GGML_OP_MUL_MAT) return 0.0;
    return kOperationsPerMatrixByte * static_cast<double>(ggml_nbytes(node->src[0]));
}

}  // namespace

GraphWork graph_work(const ggml_cgraph* graph) {
    GraphWork work;
    ggml_cgraph* g = const_cast<ggml_cgraph*>(graph);
    const int n = ggml_graph_n_nodes(g);
    for (int i = 0; i < n; ++i) {
        const ggml_tensor* node = ggml_graph_node(g, i);
        if (!computes(node)) continue;
        const double arithmetic = node_operations(node);
        work.arithmetic += arithmetic;
        work.operations += arithmetic + matrix_read(node);
        ++work.nodes;
    }
    return work;
}

int threads_for_work(const GraphWork& work, int most) {
    if (most <= 1 || work.nodes == 0) return 1;
    if (work.operations < kOperationsPerSharedNode * work.nodes) return 1;
    const double wanted = std::floor(work.operations / kOperationsPerThread);
    return static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(most)));
}

}  // namespace ggml_runtime
