"""The tensor dump the importer reads: <stem>.json {"metadata", "tensors": [{"name", "shape", "offset"}]}
and <stem>.bin with the little-endian F32 values, shapes in numpy order, offsets in bytes into the .bin.

Names and shapes are the model file's own (a GGUF shape read backwards). Tensors that the file stores in
F16, or that the library converts to F16 when it loads them, are rounded to F16 here already, so the dump,
the file and the trainer's reference outputs hold the same weights.

The FastConformer encoder's names are shared by both recipes (`encoder_names`); each recipe's module gives
its own head and the name map of its model, which the functions here take.
"""
import json

import numpy as np
import torch


def encoder_rounds_to_f16(name: str) -> bool:
    if not name.endswith(".weight"):
        return False
    return ("linear" in name or "pointwise_conv" in name or "pre_encode.out" in name
            or "pre_encode.conv." in name or "depthwise_conv" in name)


def encoder_names(g, subsampling_stages, source, norm_statistics):
    """The encoder's (model-file name, PyTorch state key, numpy shape in the file or None) under the
    PyTorch prefix `source` ("" or "encoder."). A batch norm's affine vectors and running statistics are
    [d, 1] in the file; a layer norm in the convolution's norm slot has only its two vectors, as they are."""
    c, d = g.subsampling_conv_channels, g.d_model
    out = []
    pre, src_pre = "encoder.pre_encode.", source + "pre_encode."
    out.append((pre + "conv.0.weight", src_pre + "conv0.weight", None))
    out.append((pre + "conv.0.bias", src_pre + "conv0.bias", (1, c, 1, 1)))
    for i in range(subsampling_stages):
        s = i + 2
        for kind, stage in (("dw", 3 * s - 4), ("pw", 3 * s - 3)):
            out.append((pre + f"conv.{stage}.weight", src_pre + f"{kind}.{i}.weight", None))
            out.append((pre + f"conv.{stage}.bias", src_pre + f"{kind}.{i}.bias", (1, c, 1, 1)))
    out.append((pre + "out.weight", src_pre + "out.weight", None))
    out.append((pre + "out.bias", src_pre + "out.bias", None))
    for i in range(g.n_layers):
        src, dst = f"{source}layers.{i}.", f"encoder.layers.{i}."
        same = lambda name: out.append((dst + name, src + name, None))
        for norm in ("norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"):
            same(norm + ".weight")
            same(norm + ".bias")
        for ff in ("feed_forward1", "feed_forward2"):
            for lin in ("linear1", "linear2"):
                same(f"{ff}.{lin}.weight")
                same(f"{ff}.{lin}.bias")
        same("self_attn.pos_bias_u")
        same("self_attn.pos_bias_v")
        for lin in ("linear_q", "linear_k", "linear_v", "linear_out"):
            same(f"self_attn.{lin}.weight")
            same(f"self_attn.{lin}.bias")
        same("self_attn.linear_pos.weight")
        out.append((dst + "conv.pointwise_conv1.weight", src + "conv.pointwise_conv1.weight", (2 * d, d)))
        same("conv.pointwise_conv1.bias")
        same("conv.depthwise_conv.weight")
        same("conv.depthwise_conv.bias")
        for part in ("weight", "bias", "running_mean", "running_var") if norm_statistics else ("weight", "bias"):
            out.append((dst + "conv.batch_norm." + part, src + "conv.batch_norm." + part,
                        (d, 1) if norm_statistics else None))
        out.append((dst + "conv.pointwise_conv2.weight", src + "conv.pointwise_conv2.weight", (d, d)))
        same("conv.pointwise_conv2.bias")
    return out


def name_map(model):
    """The CTC model's names: its encoder with batch norm, and the head."""
    out = encoder_names(model.g, len(model.pre_encode.dw), "", True)
    out.append(("decoder.decoder_layers.0.weight", "head.weight", None))
    out.append(("decoder.decoder_layers.0.bias", "head.bias", None))
    return out


def tensors_of(model, names, rounds_to_f16):
    """(name, array) in the model file's naming and numpy-order shape, F16-rounded where the file is."""
    sd = {k: v.detach().cpu().float().numpy() for k, v in model.state_dict().items()}
    out = []
    for name, key, shape in names:
        value = np.ascontiguousarray(sd[key], dtype=np.float32)
        if shape is not None:
            value = value.reshape(shape)
        out.append((name, value.astype(np.float16).astype(np.float32) if rounds_to_f16(name) else value))
    return out


def load_named(model, names, tensors: dict):
    """Puts the model file's tensors (name -> array) into the PyTorch model."""
    sd = model.state_dict()
    with torch.no_grad():
        for name, key, _ in names:
            sd[key].copy_(torch.from_numpy(np.asarray(tensors[name], dtype=np.float32)).reshape(sd[key].shape))


def write_named(stem: str, tensors, metadata: dict):
    """Writes (name, array) pairs and the file's keys as <stem>.json and <stem>.bin."""
    index = []
    offset = 0
    with open(stem + ".bin", "wb") as bin_file:
        for name, value in tensors:
            data = value.astype("<f4").tobytes()
            index.append({"name": name, "shape": list(value.shape), "offset": offset})
            bin_file.write(data)
            offset += len(data)
    with open(stem + ".json", "w", encoding="utf-8") as f:
        json.dump({"metadata": metadata, "tensors": index}, f, indent=1)


# ---------------------------------------------------------------- the CTC model
def gguf_tensors(model):
    return tensors_of(model, name_map(model), encoder_rounds_to_f16)


def load_tensors(model, tensors: dict):
    load_named(model, name_map(model), tensors)


def round_model_weights(model):
    """Puts the values the dump holds (F16-rounded where the file keeps F16) back into the model."""
    load_tensors(model, dict(gguf_tensors(model)))


def write_dump(stem: str, model, metadata: dict):
    write_named(stem, gguf_tensors(model), metadata)
