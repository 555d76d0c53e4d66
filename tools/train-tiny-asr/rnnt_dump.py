"""The tensor dump of the cache-aware RNN-T model under the model file's names (the form of dump.py), and
the way back from a model file's tensors into the PyTorch model.

Matrices the importer stores in F16 (and those the library turns into F16 when it loads them) are rounded
to F16 in the dump already, so the dump, the file and the trainer's reference outputs hold the same weights.
"""
import json

import numpy as np
import torch


def rounds_to_f16(name: str) -> bool:
    if not name.endswith(".weight"):
        return False
    if name.startswith("joint.") or ".lstm." in name:
        return True
    return ("linear" in name or "pointwise_conv" in name or "pre_encode.out" in name
            or "pre_encode.conv." in name or "depthwise_conv" in name)


def name_map(model):
    """(model-file name, PyTorch state key, numpy shape in the file or None for the PyTorch shape)."""
    g = model.g
    c, d = g.subsampling_conv_channels, g.d_model
    out = []
    pre, src_pre = "encoder.pre_encode.", "encoder.pre_encode."
    out.append((pre + "conv.0.weight", src_pre + "conv0.weight", None))
    out.append((pre + "conv.0.bias", src_pre + "conv0.bias", (1, c, 1, 1)))
    for i in range(len(model.encoder.pre_encode.dw)):
        s = i + 2
        for kind, stage in (("dw", 3 * s - 4), ("pw", 3 * s - 3)):
            out.append((pre + f"conv.{stage}.weight", src_pre + f"{kind}.{i}.weight", None))
            out.append((pre + f"conv.{stage}.bias", src_pre + f"{kind}.{i}.bias", (1, c, 1, 1)))
    out.append((pre + "out.weight", src_pre + "out.weight", None))
    out.append((pre + "out.bias", src_pre + "out.bias", None))
    for i in range(g.n_layers):
        src = dst = f"encoder.layers.{i}."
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
        same("conv.batch_norm.weight")
        same("conv.batch_norm.bias")
        out.append((dst + "conv.pointwise_conv2.weight", src + "conv.pointwise_conv2.weight", (d, d)))
        same("conv.pointwise_conv2.bias")
    out.append(("decoder.prediction.embed.weight", "predictor.embed.weight", None))
    for l in range(g.pred_layers):
        for kind in ("ih", "hh"):
            stem = f"decoder.prediction.dec_rnn.lstm.{kind}_l{l}."
            out.append((stem + "weight", f"predictor.lstm.weight_{kind}_l{l}", None))
            out.append((stem + "bias", f"predictor.lstm.bias_{kind}_l{l}", None))
    for part, key in (("enc", "enc"), ("pred", "pred"), ("joint_net.2", "out")):
        out.append((f"joint.{part}.weight", f"joint.{key}.weight", None))
        out.append((f"joint.{part}.bias", f"joint.{key}.bias", None))
    return out


def file_tensors(model):
    """(name, array) in the model file's naming and numpy-order shape, F16-rounded where the file is."""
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
    load_tensors(model, dict(file_tensors(model)))


def write_dump(stem: str, model, metadata: dict):
    tensors = []
    offset = 0
    with open(stem + ".bin", "wb") as bin_file:
        for name, value in file_tensors(model):
            data = value.astype("<f4").tobytes()
            tensors.append({"name": name, "shape": list(value.shape), "offset": offset})
            bin_file.write(data)
            offset += len(data)
    with open(stem + ".json", "w", encoding="utf-8") as f:
        json.dump({"metadata": metadata, "tensors": tensors}, f, indent=1)
