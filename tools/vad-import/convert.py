#!/usr/bin/python3
"""Converts the 16 kHz branch of the Silero voice-activity ONNX graph into a tensor dump for
korvel-import-model --kind vad.

usage: convert.py MODEL.onnx OUT_PREFIX   (writes OUT_PREFIX.json and OUT_PREFIX.bin)

The graph is verified node by node before anything is written: any difference from the network our
"vad" layout describes exits non-zero naming the node, so nothing converts silently wrong.
Runs under Debian's own python3 with python3-onnx and python3-numpy.
"""
import json
import sys

import numpy as np
import onnx
from onnx import numpy_helper

INT64_MAX = np.iinfo(np.int64).max


class GraphMismatch(Exception):
    pass


def attributes(node):
    out = {}
    for a in node.attribute:
        v = onnx.helper.get_attribute_value(a)
        if isinstance(v, bytes):
            v = v.decode()
        elif isinstance(v, onnx.TensorProto):
            v = numpy_helper.to_array(v)
        elif isinstance(v, (list, tuple)):
            v = list(v)
        out[a.name] = v
    return out


def const(values):
    """An input that must be an initializer holding exactly these values."""
    return ("const", np.asarray(values))


def weight(name):
    """An input that must be the named initializer."""
    return ("weight", name)


def graph_input(name):
    return ("input", name)


def ref(symbol):
    """The output bound to `symbol` by an earlier expected node."""
    return ("ref", symbol)


# The 16 kHz branch as our network computes it, node after node: (op, inputs, output symbols,
# required attributes). Attributes not listed must be absent or hold their ONNX default.
STEM = "model."
EXPECTED = [
    ("Pad", [graph_input("input"), const([0, 0, 0, 64])], ["pad"], {"mode": "reflect"}),
    ("Unsqueeze", [ref("pad"), const([1])], ["frames"], {}),
    ("Conv", [ref("frames"), weight(STEM + "stft.forward_basis_buffer")], ["stft"],
     {"pads": [0, 0], "strides": [128], "dilations": [1], "group": 1}),
    ("Slice", [ref("stft"), const([0]), const([129]), const([1]), const([1])], ["re"], {}),
    ("Slice", [ref("stft"), const([129]), const([INT64_MAX]), const([1]), const([1])], ["im"], {}),
    ("Pow", [ref("re"), const(2.0)], ["re2"], {}),
    ("Pow", [ref("im"), const(2.0)], ["im2"], {}),
    ("Add", [ref("re2"), ref("im2")], ["power"], {}),
    ("Sqrt", [ref("power")], ["x0"], {}),
]
for i, stride in enumerate([1, 2, 2, 1]):
    EXPECTED += [
        ("Conv", [ref(f"x{i}"), weight(f"{STEM}encoder.{i}.reparam_conv.weight"),
                  weight(f"{STEM}encoder.{i}.reparam_conv.bias")], [f"conv{i}"],
         {"pads": [1, 1], "strides": [stride], "dilations": [1], "group": 1}),
        ("Relu", [ref(f"conv{i}")], [f"x{i + 1}"], {}),
    ]
EXPECTED += [
    ("Gather", [ref("x4"), const(0)], ["feature"], {"axis": 2}),
    ("Gather", [graph_input("state"), const(0)], ["h"], {"axis": 0}),
    ("Gather", [graph_input("state"), const(1)], ["c"], {"axis": 0}),
    ("Gemm", [ref("h"), weight(STEM + "decoder.rnn.weight_hh"), weight(STEM + "decoder.rnn.bias_hh")], ["hh"],
     {"transB": 1, "transA": 0, "alpha": 1.0, "beta": 1.0}),
    ("Gemm", [ref("feature"), weight(STEM + "decoder.rnn.weight_ih"), weight(STEM + "decoder.rnn.bias_ih")], ["ih"],
     {"transB": 1, "transA": 0, "alpha": 1.0, "beta": 1.0}),
    ("Add", [ref("hh"), ref("ih")], ["gates"], {}),
    ("Split", [ref("gates")], ["g_i", "g_f", "g_g", "g_o"], {"axis": 1, "num_outputs": 4}),
    ("Sigmoid", [ref("g_i")], ["i"], {}),
    ("Sigmoid", [ref("g_f")], ["f"], {}),
    ("Tanh", [ref("g_g")], ["g"], {}),
    ("Sigmoid", [ref("g_o")], ["o"], {}),
    ("Mul", [ref("f"), ref("c")], ["fc"], {}),
    ("Mul", [ref("i"), ref("g")], ["ig"], {}),
    ("Add", [ref("fc"), ref("ig")], ["c_new"], {}),
    ("Tanh", [ref("c_new")], ["tanh_c"], {}),
    ("Mul", [ref("o"), ref("tanh_c")], ["h_new"], {}),
    ("Unsqueeze", [ref("h_new"), const([-1])], ["h_col"], {}),
    ("Unsqueeze", [ref("h_new"), const([0])], ["h_state"], {}),
    ("Unsqueeze", [ref("c_new"), const([0])], ["c_state"], {}),
    ("Concat", [ref("h_state"), ref("c_state")], ["state_out"], {"axis": 0}),
    ("Relu", [ref("h_col")], ["h_relu"], {}),
    ("Conv", [ref("h_relu"), weight(STEM + "decoder.decoder.2.weight"), weight(STEM + "decoder.decoder.2.bias")],
     ["logit"], {"pads": [0, 0], "strides": [1], "dilations": [1], "group": 1}),
    ("Sigmoid", [ref("logit")], ["p"], {}),
    ("Squeeze", [ref("p"), const([1])], ["p_flat"], {}),
    ("ReduceMean", [ref("p_flat"), const([1])], ["p_mean"], {"keepdims": 0, "noop_with_empty_axes": 0}),
    ("Unsqueeze", [ref("p_mean"), const([1])], ["output"], {}),
]
ATTRIBUTE_DEFAULTS = {"auto_pad": "NOTSET", "allowzero": 0}


def fail(node, what):
    raise GraphMismatch(f"node {node.name or '?'} ({node.op_type}): {what}")


def verify_branch(branch, initializers):
    nodes = list(branch.node)
    if len(nodes) != len(EXPECTED):
        raise GraphMismatch(f"16 kHz branch has {len(nodes)} nodes, expected {len(EXPECTED)}")
    bound = {}
    for node, (op, inputs, outputs, attrs) in zip(nodes, EXPECTED):
        if node.op_type != op:
            fail(node, f"expected {op}")
        if len(node.input) != len(inputs):
            fail(node, f"has {len(node.input)} inputs, expected {len(inputs)}")
        for actual, (kind, want) in zip(node.input, inputs):
            if kind == "ref":
                if bound.get(want) != actual:
                    fail(node, f"input {actual} is not the expected {want}")
            elif kind == "input":
                if actual != want:
                    fail(node, f"input {actual} is not the graph input {want}")
            elif kind == "weight":
                if actual != want or actual not in initializers:
                    fail(node, f"input {actual} is not the initializer {want}")
            elif kind == "const":
                value = initializers.get(actual)
                if value is None or value.shape != np.shape(want) and value.size != np.size(want) \
                        or not np.array_equal(value.ravel(), np.ravel(want)):
                    fail(node, f"input {actual} does not hold {np.ravel(want).tolist()}")
        got = attributes(node)
        for name, value in got.items():
            if name in attrs:
                if (list(value) if isinstance(value, list) else value) != attrs[name]:
                    fail(node, f"attribute {name}={value}, expected {attrs[name]}")
            elif ATTRIBUTE_DEFAULTS.get(name, object()) != value:
                fail(node, f"unexpected attribute {name}={value}")
        for name in attrs:
            if name not in got and name not in ("group", "dilations", "alpha", "beta", "transA", "keepdims",
                                                "noop_with_empty_axes"):
                fail(node, f"attribute {name} is missing")
        if len(node.output) != len(outputs):
            fail(node, f"has {len(node.output)} outputs, expected {len(outputs)}")
        for actual, symbol in zip(node.output, outputs):
            bound[symbol] = actual
    outs = [o.name for o in branch.output]
    if outs != [bound["output"], bound["state_out"]]:
        raise GraphMismatch(f"16 kHz branch outputs {outs} are not the probability and the new state")


def select_16k_branch(graph, initializers):
    """The top level tests sr == 16000 and runs one If; its then-branch is the 16 kHz network."""
    ops = [n.op_type for n in graph.node]
    if ops != ["Reshape", "Gather", "Equal", "If"]:
        raise GraphMismatch(f"top level is {ops}, expected Reshape, Gather, Equal, If on the sample rate")
    reshape, gather, equal, branch = graph.node
    if reshape.input[0] != "sr" or gather.input[0] != reshape.output[0] or equal.input[0] != gather.output[0]:
        fail(equal, "does not test the sample-rate input")
    rate = initializers.get(equal.input[1])
    if rate is None or rate.size != 1 or int(rate.ravel()[0]) != 16000:
        fail(equal, "does not compare with 16000")
    if branch.input[0] != equal.output[0]:
        fail(branch, "is not conditioned on sr == 16000")
    return attributes(branch)["then_branch"]


def layout_tensors(initializers):
    """(GGUF name, values in numpy order) in the order of the layout."""
    def w(name):
        return initializers[STEM + name].astype(np.float32)

    out = [("stft.basis", w("stft.forward_basis_buffer"))]
    for i in range(4):
        out.append((f"encoder.{i}.conv.weight", w(f"encoder.{i}.reparam_conv.weight")))
        out.append((f"encoder.{i}.conv.bias", w(f"encoder.{i}.reparam_conv.bias")))
    out += [
        ("lstm.ih.weight", w("decoder.rnn.weight_ih")),
        ("lstm.ih.bias", w("decoder.rnn.bias_ih")),
        ("lstm.hh.weight", w("decoder.rnn.weight_hh")),
        ("lstm.hh.bias", w("decoder.rnn.bias_hh")),
        # (1, 128, 1): the kernel's unit width goes; GGUF stores (1, 128) as [128, 1].
        ("final_conv.weight", w("decoder.decoder.2.weight").reshape(1, 128)),
        ("final_conv.bias", w("decoder.decoder.2.bias")),
    ]
    return out


METADATA = {
    "general.architecture": "vad",
    "general.name": "silero-vad-v6",
    "vad.sample_rate": 16000,
    "vad.window_size": 512,
    "vad.context_size": 64,
    "vad.lstm.hidden_size": 128,
    "vad.stft.filter_length": 256,
    "vad.stft.n_basis": 258,
    "vad.stft.n_freqs": 129,
    "vad.n_encoder_layers": 4,
}

EXPECTED_SHAPES = {
    "stft.basis": (258, 1, 256),
    "encoder.0.conv.weight": (128, 129, 3), "encoder.1.conv.weight": (64, 128, 3),
    "encoder.2.conv.weight": (64, 64, 3), "encoder.3.conv.weight": (128, 64, 3),
    "encoder.0.conv.bias": (128,), "encoder.1.conv.bias": (64,), "encoder.2.conv.bias": (64,),
    "encoder.3.conv.bias": (128,),
    "lstm.ih.weight": (512, 128), "lstm.hh.weight": (512, 128), "lstm.ih.bias": (512,), "lstm.hh.bias": (512,),
    "final_conv.weight": (1, 128), "final_conv.bias": (1,),
}


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    model = onnx.load(argv[1])
    graph = model.graph
    initializers = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    try:
        branch = select_16k_branch(graph, initializers)
        verify_branch(branch, initializers)
        tensors = layout_tensors(initializers)
        for name, values in tensors:
            if values.shape != EXPECTED_SHAPES[name]:
                raise GraphMismatch(f"initializer for {name} has shape {values.shape}, "
                                    f"expected {EXPECTED_SHAPES[name]}")
            if not np.all(np.isfinite(values)):
                raise GraphMismatch(f"initializer for {name} holds non-finite values")
    except (GraphMismatch, KeyError) as e:
        print(f"convert.py: {e}", file=sys.stderr)
        return 1

    index = {"metadata": METADATA, "tensors": []}
    offset = 0
    with open(argv[2] + ".bin", "wb") as bin_file:
        for name, values in tensors:
            data = np.ascontiguousarray(values, dtype="<f4")
            index["tensors"].append({"name": name, "shape": list(data.shape), "offset": offset})
            bin_file.write(data.tobytes())
            offset += data.nbytes
    with open(argv[2] + ".json", "w") as json_file:
        json.dump(index, json_file, indent=1)
    print(f"convert.py: wrote {len(tensors)} tensors ({offset} bytes) to {argv[2]}.bin")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
