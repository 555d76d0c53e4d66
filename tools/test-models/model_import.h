// Turns a tensor dump into a model file through the generator's own layout functions, so that an
// imported file has exactly the keys, tensor names, shapes and types of a generated one.
//
// Each model kind lives in a file of its own and registers itself with one static
// ImportKindRegistration; the CLI (import_main.cpp) needs no change for a new kind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gguf_model_writer.h"
#include "tensor_dump.h"

namespace korvel::testmodels {

// Writes the kind's metadata and tensors into `w`. Tensor values come from the dump through the value
// hook the importer has set; a kind may also read the dump's metadata to choose its geometry.
using ImportFill = std::function<void(TensorDump& dump, GgufModelWriter& w)>;

struct ImportKindRegistration {
    ImportKindRegistration(const std::string& kind, ImportFill fill);
};

// Registered kind names, sorted.
std::vector<std::string> import_kinds();

// Sets every metadata key of the dump: a key the layout has written already must hold the same value
// (the layout's geometry is fixed), other keys are added after the layout's. Throws naming the key.
void apply_dump_metadata(const TensorDump& dump, GgufModelWriter& w);

// Reads the dump, fills the kind's layout, refuses a dump tensor the layout never asked for, and only
// then writes `out` (atomically). Nothing is written on any error.
void import_model(const std::string& kind, const std::string& dump_prefix, const std::string& out);

}  // namespace korvel::testmodels
