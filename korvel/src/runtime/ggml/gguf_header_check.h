// A scan of a GGUF file's header for the faults that ggml's own parser does not survive: it asserts on
// a general.alignment of another type than u32 and divides by a zero tensor extent. Runs before ggml
// parses the file; anything else malformed is left to ggml's parser, which refuses it gracefully.
#pragma once

#include <string>

namespace ggml_runtime {

// Throws std::runtime_error "GGUF key 'general.alignment' has type <t>, expected u32" or
// "GGUF tensor '<name>' has a zero extent in dimension <j>". A file that cannot be opened, or whose
// header ends early or is malformed in another way, passes: ggml reports it.
void gguf_header_check(const std::string& path);

}  // namespace ggml_runtime
