"""The tensor dump the importer reads: <stem>.json {"metadata", "tensors": [{"name", "shape", "offset"}]}
and <stem>.bin with the little-endian F32 values, shapes in numpy order, offsets in bytes into the .bin.

Names and shapes are the model file's own (a GGUF shape read backwards). Tensors that the file stores in
F16, or that the library converts to F16 when it loads them, are rounded to F16 here already, so the dump,
the file and the trainer's reference outputs hold the same weights.
"""
import json

import numpy as np
import torch


def rounds_to_f16(name: str) -> bool:
    if not name.endswith(".weight"):
        return False
    return ("linear" in name or "pointwise_conv" in name or "pre_encode.out" in name
            or "pre_encode.conv." in name or "depthwise_conv" in name)


def name_map(model):
    """(model-file name, PyTorch state key, numpy shape in the file or None for the PyTorch shape)."""
    g = model.g
    c, d = g.subsampling_conv_channels, g.d_model
    out = []
    pre = "encoder.pre_encode."
    out.append((pre + "conv.0.weight", "pre_encode.conv0.weight", None))
    out.append((pre + "conv.0.bias", "pre_encode.conv0.bias", (1, c, 1, 1)))
    for i in range(len(model.pre_encode.dw)):
        s = i + 2
        for kind, stage in (("dw", 3 * s - 4), ("pw", 3 * s - 3)):
            out.append((pre + f"conv.{stage}.weight", f"pre_encode.{kind}.{i}.weight", None))
            out.append((pre + f"conv.{stage}.bias", f"pre_encode.{kind}.{i}.bias", (1, c, 1, 1)))
    out.append((pre + "out.weight", "pre_encode.out.weight", None))
    out.append((pre + "out.bias", "pre_encode.out.bias", None))
    for i in range(g.n_layers):
        src, dst = f"layers.{i}.", f"encoder.layers.{i}."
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
        for part in ("weight", "bias", "running_mean", "running_var"):
            out.append((dst + "conv.batch_norm." + part, src + "conv.batch_norm." + part, (d, 1)))
        out.append((dst + "conv.pointwise_conv2.weight", src + "conv.pointwise_conv2.weight", (d, d)))
        same("conv.pointwise_conv2.bias")
    out.append(("decoder.decoder_layers.0.weight", "head.weight", None))
    out.append(("decoder.decoder_layers.0.bias", "head.bias", None))
    return out


def gguf_tensors(model):
    """(name, array) in the model file's naming and numpy-order shape."""
    sd = {k: v.detach().cpu().float().numpy() for k, v in model.state_dict().items()}
    out = []
    for name, key, shape in name_map(model):
        value = np.ascontiguousarray(sd[key], dtype=np.float32)
        if shape is not None:
            value = value.reshape(shape)
        out.append((name, value.astype(np.float16).astype(np.float32) if rounds_to_f16(name) else value))
    return out


def load_tensors(model, tensors: dict):
    """Puts the model file's tensors (name -> array) into the PyTorch model."""
    sd = model.state_dict()
    with torch.no_grad():
        for name, key, _ in name_map(model):
            sd[key].copy_(torch.from_numpy(np.asarray(tensors[name], dtype=np.float32)).reshape(sd[key].shape))


def round_model_weights(model):
    """Puts the values the dump holds (F16-rounded where the file keeps F16) back into the model."""
    load_tensors(model, dict(gguf_tensors(model)))


def write_dump(stem: str, model, metadata: dict):
    tensors = []
    offset = 0
    with open(stem + ".bin", "wb") as bin_file:
        for name, value in gguf_tensors(model):
            data = value.astype("<f4").tobytes()
            tensors.append({"name": name, "shape": list(value.shape), "offset": offset})
            bin_file.write(data)
            offset += len(data)
    with open(stem + ".json", "w", encoding="utf-8") as f:
        json.dump({"metadata": metadata, "tensors": tensors}, f, indent=1)
