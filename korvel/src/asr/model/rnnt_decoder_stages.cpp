#include "asr/model/rnnt_decoder_stages.h"

#include <stdexcept>

#include "asr/encoder/graph_util.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The bank digit that ends a stage input name, or -1.
int bank_suffix(const std::string& name, const std::string& stem) {
    if (name.size() != stem.size() + 1 || !starts_with(name, stem.c_str())) return -1;
    const char last = name.back();
    return last == '0' ? 0 : last == '1' ? 1 : -1;
}

}  // namespace

void RnntModel::RnntDecoderStages::define_tensors(Session* session) {
    predictor_->define_tensors(session);
    joint_->define_decoder_tensors(session);
    TensorContainer& w = *session->weights;
    for (int bank = 0; bank < 2; ++bank) {
        for (int l = 0; l < cfg_.pred_num_layers; ++l) {
            w.create_tensor_2d(h_name(bank, l), GGML_TYPE_F32, cfg_.pred_hidden, slots_);
            w.create_tensor_2d(c_name(bank, l), GGML_TYPE_F32, cfg_.pred_hidden, slots_);
        }
    }
    w.create_tensor_2d(kPredProjection, GGML_TYPE_F32, cfg_.joint_dim, slots_);
}

void RnntModel::RnntDecoderStages::set_data(Session* session) {
    predictor_->set_data(session);
    joint_->set_decoder_data(session);
    auto zero = [&](const std::string& name) {
        ggml_tensor* t = session->weights->get_tensor_by_name(name).tensor;
        ggml_backend_tensor_memset(t, 0, 0, ggml_nbytes(t));
    };
    for (int bank = 0; bank < 2; ++bank) {
        for (int l = 0; l < cfg_.pred_num_layers; ++l) {
            zero(h_name(bank, l));
            zero(c_name(bank, l));
        }
    }
    zero(kPredProjection);
}

TensorBag RnntModel::RnntDecoderStages::build_graph(Session* session, TensorBag inputs, TensorContainer* graph) {
    const std::string first = ggml_get_name(inputs.get_tensor(0).tensor);
    int bank = bank_suffix(first, "rnnt.predict.");
    if (bank >= 0) return build_predictor_stage(session, inputs, graph, bank, false);
    bank = bank_suffix(first, "rnnt.predict_joint.");
    if (bank < 0) bank = bank_suffix(first, "rnnt.predict_joint_rnnt.");
    if (bank >= 0) return build_predictor_stage(session, inputs, graph, bank, true);
    if (first == "rnnt.joint.enc") return build_joint_stage(session, inputs, graph);
    if (first == "rnnt.lockstep.tokens") return build_lockstep_stage(session, inputs, graph, true);
    if (first == "rnnt.lockstep.enc") return build_lockstep_stage(session, inputs, graph, false);
    throw std::runtime_error("RnntDecoderStages: unknown input signature '" + first + "'");
}

TensorBag RnntModel::RnntDecoderStages::build_predictor_stage(Session* session, TensorBag inputs,
                                                              TensorContainer* graph, int bank, bool joint) {
    const ggml_bf_tensor tokens = inputs.get_tensor(0);
    const ggml_bf_tensor slots = inputs.get_tensor(1);
    TensorBag pred_in;
    pred_in.add_tensor(tokens);
    for (int l = 0; l < cfg_.pred_num_layers; ++l) {
        for (const std::string& name : {h_name(bank, l), c_name(bank, l)}) {
            const ggml_bf_tensor state = session->weights->get_tensor_by_name(name);
            pred_in.add_tensor({ggml_get_rows(graph::ctx_of(graph, state), state.tensor, slots.tensor), state.buft});
        }
    }
    const TensorBag pred_out = predictor_->build_graph(session, pred_in, graph);
    const ggml_bf_tensor p = joint_->build_predictor_projection(session, pred_out.get_tensor(0), graph);

    TensorBag writes;
    auto write = [&](const std::string& dst_name, ggml_bf_tensor src) {
        const ggml_bf_tensor dst = session->weights->get_tensor_by_name(dst_name);
        ggml_context* ctx = graph::ctx_of(graph, dst);
        writes.add_tensor({ggml_set_rows(ctx, dst.tensor, ggml_cont(ctx, src.tensor), slots.tensor), dst.buft});
    };
    write(kPredProjection, p);
    for (int l = 0; l < cfg_.pred_num_layers; ++l) {
        write(h_name(1 - bank, l), pred_out.get_tensor(size_t(1 + 2 * l)));
        write(c_name(1 - bank, l), pred_out.get_tensor(size_t(2 + 2 * l)));
    }
    if (!joint) return writes;

    ggml_context* ctx = graph::ctx_of(graph, p);
    const int64_t n = slots.tensor->ne[0];
    const ggml_bf_tensor p3{ggml_reshape_3d(ctx, ggml_cont(ctx, p.tensor), cfg_.joint_dim, 1, n), p.buft};
    const ggml_bf_tensor bias = inputs.tensor_count() >= 4 ? inputs.get_tensor(3) : ggml_bf_tensor{};
    TensorBag result =
        joint_->build_joint_tail(session, inputs.get_tensor(2), p3, graph, true, bias.tensor ? &bias : nullptr);
    for (const ggml_bf_tensor& w : writes.tensors) result.add_tensor(w);
    return result;
}

TensorBag RnntModel::RnntDecoderStages::build_joint_stage(Session* session, TensorBag inputs,
                                                          TensorContainer* graph) {
    const ggml_bf_tensor slots = inputs.get_tensor(1);
    const ggml_bf_tensor proj = session->weights->get_tensor_by_name(kPredProjection);
    ggml_context* ctx = graph::ctx_of(graph, proj);
    const int64_t n = slots.tensor->ne[0];
    ggml_tensor* rows = ggml_get_rows(ctx, proj.tensor, slots.tensor);
    const ggml_bf_tensor p3{ggml_reshape_3d(ctx, rows, cfg_.joint_dim, 1, n), proj.buft};
    const ggml_bf_tensor bias = inputs.tensor_count() >= 3 ? inputs.get_tensor(2) : ggml_bf_tensor{};
    return joint_->build_joint_tail(session, inputs.get_tensor(0), p3, graph, true, bias.tensor ? &bias : nullptr);
}

TensorBag RnntModel::RnntDecoderStages::build_lockstep_stage(Session* session, TensorBag inputs,
                                                             TensorContainer* graph, bool predict) {
    const ggml_bf_tensor proj = session->weights->get_tensor_by_name(kPredProjection);
    ggml_context* ctx = graph::ctx_of(graph, proj);
    ggml_tensor* projections = proj.tensor;
    TensorBag writes;
    size_t at = 0;
    if (predict) {
        const ggml_bf_tensor tokens = inputs.get_tensor(0);
        ggml_tensor* slots = inputs.get_tensor(1).tensor;
        ggml_tensor* from[2] = {inputs.get_tensor(2).tensor, inputs.get_tensor(3).tensor};
        ggml_tensor* to[2] = {inputs.get_tensor(4).tensor, inputs.get_tensor(5).tensor};
        at = 6;
        // x * 1 + y * 0 is x exactly: a row steps from the state it would read alone.
        auto read = [&](const std::string& bank0, const std::string& bank1) -> ggml_bf_tensor {
            const ggml_bf_tensor s0 = session->weights->get_tensor_by_name(bank0);
            const ggml_bf_tensor s1 = session->weights->get_tensor_by_name(bank1);
            ggml_tensor* r0 = ggml_mul(ctx, ggml_get_rows(ctx, s0.tensor, slots), from[0]);
            ggml_tensor* r1 = ggml_mul(ctx, ggml_get_rows(ctx, s1.tensor, slots), from[1]);
            return {ggml_add(ctx, r0, r1), s0.buft};
        };
        TensorBag pred_in;
        pred_in.add_tensor(tokens);
        for (int l = 0; l < cfg_.pred_num_layers; ++l) {
            pred_in.add_tensor(read(h_name(0, l), h_name(1, l)));
            pred_in.add_tensor(read(c_name(0, l), c_name(1, l)));
        }
        const TensorBag pred_out = predictor_->build_graph(session, pred_in, graph);
        auto write = [&](const std::string& dst_name, ggml_tensor* src, ggml_tensor* rows) {
            const ggml_bf_tensor dst = session->weights->get_tensor_by_name(dst_name);
            ggml_tensor* w = ggml_set_rows(ctx, dst.tensor, ggml_cont(ctx, src), rows);
            writes.add_tensor({w, dst.buft});
            return w;
        };
        for (int l = 0; l < cfg_.pred_num_layers; ++l) {
            for (int bank = 0; bank < 2; ++bank) {
                write(h_name(bank, l), pred_out.get_tensor(size_t(1 + 2 * l)).tensor, to[bank]);
                write(c_name(bank, l), pred_out.get_tensor(size_t(2 + 2 * l)).tensor, to[bank]);
            }
        }
        const ggml_bf_tensor p = joint_->build_predictor_projection(session, pred_out.get_tensor(0), graph);
        projections = write(kPredProjection, p.tensor, slots);
    }
    const ggml_bf_tensor enc = inputs.get_tensor(at);
    ggml_tensor* row_slots = inputs.get_tensor(at + 1).tensor;
    const ggml_bf_tensor table = inputs.get_tensor(at + 2);
    ggml_tensor* bias_rows = inputs.get_tensor(at + 3).tensor;
    const int64_t r = row_slots->ne[0];
    const ggml_bf_tensor p3{ggml_reshape_3d(ctx, ggml_get_rows(ctx, projections, row_slots), cfg_.joint_dim, 1, r),
                            proj.buft};
    const ggml_bf_tensor bias{ggml_get_rows(ctx, table.tensor, bias_rows), table.buft};
    TensorBag result = joint_->build_joint_tail(session, enc, p3, graph, true, &bias);
    for (const ggml_bf_tensor& w : writes.tensors) result.add_tensor(w);
    return result;
}

}  // namespace korvel::asr
