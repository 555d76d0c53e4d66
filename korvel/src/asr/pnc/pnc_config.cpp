#include "asr/pnc/pnc_config.h"

#include <string>

#include "asr/model/model_geometry.h"

namespace korvel::asr::pnc {

PncConfig read_pnc_config(const ggml_runtime::GGUFLoader& loader) {
    PncConfig c;
    c.hidden_size = read_u32_as_int(loader, "pnc.hidden_size", 768);
    c.n_layers = read_u32_as_int(loader, "pnc.n_layers", 12);
    c.n_heads = read_u32_as_int(loader, "pnc.n_heads", 12);
    c.intermediate_size = read_u32_as_int(loader, "pnc.intermediate_size", 3072);
    c.max_position_embeddings = read_u32_as_int(loader, "pnc.max_position_embeddings", 512);
    c.max_seq_length = read_u32_as_int(loader, "pnc.max_seq_length", 128);
    c.type_vocab_size = read_u32_as_int(loader, "pnc.type_vocab_size", 2);
    c.cls_id = read_u32_as_int(loader, "pnc.tokenizer.cls_id", 101);
    c.sep_id = read_u32_as_int(loader, "pnc.tokenizer.sep_id", 102);
    c.pad_id = read_u32_as_int(loader, "pnc.tokenizer.pad_id", 0);
    c.unk_id = read_u32_as_int(loader, "pnc.tokenizer.unk_id", 100);
    c.punct_labels = loader.get_str_array("pnc.punct.labels");
    c.capit_labels = loader.get_str_array("pnc.capit.labels");
    c.vocab = loader.get_str_array("pnc.tokenizer.vocab");

    auto n = [](int64_t v) { return std::to_string(v); };
    require_geometry(c.hidden_size >= 1, "pnc.hidden_size", n(c.hidden_size));
    require_geometry(c.intermediate_size >= 1, "pnc.intermediate_size", n(c.intermediate_size));
    require_geometry(c.n_heads >= 1 && c.hidden_size % c.n_heads == 0, "pnc.n_heads", n(c.n_heads));
    // Every position of a window must have a row in the position table.
    require_geometry(c.max_seq_length >= 3 && c.max_seq_length <= c.max_position_embeddings,
                     "pnc.max_seq_length", n(c.max_seq_length));
    require_geometry(c.type_vocab_size >= 1, "pnc.type_vocab_size", n(c.type_vocab_size));
    require_geometry(!c.vocab.empty(), "pnc.tokenizer.vocab", n(int64_t(c.vocab.size())));
    require_geometry(!c.punct_labels.empty(), "pnc.punct.labels", n(int64_t(c.punct_labels.size())));
    require_geometry(!c.capit_labels.empty(), "pnc.capit.labels", n(int64_t(c.capit_labels.size())));
    const int64_t v = int64_t(c.vocab.size());
    require_geometry(c.cls_id < v, "pnc.tokenizer.cls_id", n(c.cls_id));
    require_geometry(c.sep_id < v, "pnc.tokenizer.sep_id", n(c.sep_id));
    require_geometry(c.pad_id < v, "pnc.tokenizer.pad_id", n(c.pad_id));
    require_geometry(c.unk_id < v, "pnc.tokenizer.unk_id", n(c.unk_id));
    return c;
}

}  // namespace korvel::asr::pnc
