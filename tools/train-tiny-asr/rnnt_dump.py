"""The tensor dump of the cache-aware RNN-T model under the model file's names (the form and encoder names
of dump.py), and the way back from a model file's tensors into the PyTorch model.

Matrices the importer stores in F16 (and those the library turns into F16 when it loads them) are rounded
to F16 in the dump already, so the dump, the file and the trainer's reference outputs hold the same weights.
"""
import dump


def rounds_to_f16(name: str) -> bool:
    if name.endswith(".weight") and (name.startswith("joint.") or ".lstm." in name):
        return True
    return dump.encoder_rounds_to_f16(name)


def name_map(model):
    """The encoder with the layer norm in its convolutions, the LSTM predictor and the joint."""
    g = model.g
    out = dump.encoder_names(g, len(model.encoder.pre_encode.dw), "encoder.", False)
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
    return dump.tensors_of(model, name_map(model), rounds_to_f16)


def load_tensors(model, tensors: dict):
    """Puts the model file's tensors (name -> array) into the PyTorch model."""
    dump.load_named(model, name_map(model), tensors)


def round_model_weights(model):
    load_tensors(model, dict(file_tensors(model)))


def write_dump(stem: str, model, metadata: dict):
    dump.write_named(stem, file_tensors(model), metadata)
