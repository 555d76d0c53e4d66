#pragma once

// How much arithmetic a graph holds, and how many compute threads that work can use. A CPU graph pays
// one barrier per node for every thread it runs on; a graph of small nodes (a voice-activity window, a
// 0.5 M-parameter encoder) spends more in those barriers, and in waking threads, than it saves by
// splitting nodes, so it runs on fewer threads than a large model's.
#include <cstdint>

#include <ggml.h>

#include "korvel/export.h"

namespace ggml_runtime {

struct GraphWork {
    // The work that decides the threads: the arithmetic, plus the reading of every product's matrix
    // counted as the operations a thread could do in that time.
    double operations = 0.0;
    double arithmetic = 0.0;  // multiply-adds count two; elementwise and data movement one per element
    int nodes = 0;            // nodes that compute (views and reshapes are free)
};

KORVEL_API GraphWork graph_work(const ggml_cgraph* graph);

// The compute threads for `work`, from 1 to `most`: a thread for each kOperationsPerThread of
// arithmetic, and one thread while the mean node is too small to share out.
KORVEL_API int threads_for_work(const GraphWork& work, int most);

}  // namespace ggml_runtime
