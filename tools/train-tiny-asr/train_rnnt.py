#!/usr/bin/python3
"""Trains the tiny cache-aware FastConformer RNN-T for the live preview and writes its tensor dump.

The same tokenizer (taken from the CTC model file), the same synthetic speech and held-out list and the
same augmentations as the CTC recipe (train.py); RNN-T loss from torchaudio. Every step is seeded; all
data goes to --work, outside the repository. See README.md.
"""
import argparse
import base64
import json
import os
import sys
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import train as shared  # noqa: E402  (sets the one-thread environment before numpy and torch load)
import numpy as np  # noqa: E402

import augment  # noqa: E402
import batches  # noqa: E402
import features  # noqa: E402
import synth  # noqa: E402

NAME = "tiny-rnnt-en"
CHUNKS = (1, 2, 3, 4)  # encoder frames per chunk the training draws from; the file states one (R + 1)


# ---------------------------------------------------------------- draws
def gain(x, rng):
    """A level from -20 to +3 dB: the features are unnormalised, so the level is part of what they say."""
    return np.clip(x * 10.0 ** (rng.uniform(-20.0, 3.0) / 20.0), -1.0, 1.0)


def spec_augment(mel, rng):
    """Two frequency masks of up to 15 bands and two time masks of up to 20 frames (a tenth of the
    utterance at most), filled with each band's mean: a zero frame is what the runner pads with."""
    t = mel.shape[0]
    mean = mel.mean(axis=0)
    for _ in range(2):
        w = rng.integers(0, 16)
        f0 = rng.integers(0, 80 - w + 1)
        mel[:, f0:f0 + w] = mean[f0:f0 + w]
    for _ in range(2):
        w = rng.integers(0, max(1, min(20, t // 10)) + 1)
        t0 = rng.integers(0, max(1, t - w))
        mel[t0:t0 + w] = mean
    return mel


def vocal_tract(rng, spread):
    """A vocal-tract-length warp from 1 - spread to 1 + spread for the features (1: none); no draw at all
    when spread is 0, so the stages before it draw as they did."""
    return 1.0 if spread <= 0 else float(rng.uniform(1.0 - spread, 1.0 + spread))


# ---------------------------------------------------------------- training
def train_worker(rank, world, port, args):
    shared.end_with_parent()
    import torch
    import torch.distributed as dist
    import torchaudio.functional as TAF
    import rnnt_model as tiny

    torch.set_num_threads(args.threads)
    torch.set_num_interop_threads(1)
    os.environ["MASTER_ADDR"] = "127.0.0.1"
    os.environ["MASTER_PORT"] = str(port)
    dist.init_process_group("gloo", rank=rank, world_size=world)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed * 1000 + rank)

    pieces = shared.load_pieces(args.work)
    data = batches.TrainingSet(args.work, pieces)
    extra = [(batches.TrainingSet(args.work, pieces, stem), share)
             for stem, share in (("voices", args.voices), ("accents", args.accents)) if share > 0]
    recipe = augment.Recipe(silence=args.silence, capture=args.capture, server=args.server)

    net = tiny.TinyRnnt(tiny.Geometry(classes=len(pieces), left_ctx=args.left_ctx))
    if args.init:
        net.load_state_dict(torch.load(args.init)["state"])
    net = torch.nn.parallel.DistributedDataParallel(net)
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, betas=(0.9, 0.98), weight_decay=1e-3)
    blank = len(pieces)
    started = time.time()
    for step in range(args.stop_after or args.steps):
        for group in opt.param_groups:
            group["lr"] = shared.lr_at(step, args.steps, args.lr, args.warmup)
        # One chunk size per step for every worker.
        chunk = CHUNKS[int(np.random.default_rng(args.seed * 7919 + step).integers(len(CHUNKS)))]
        drawn = draw_batch(data, extra, rng, args.batch)
        mels = [spec_augment(features.stream_log_mel(gain(augment.draw(samples, rng, recipe), rng),
                                                     vocal_tract(rng, args.vtlp)), rng)
                for samples, _ in drawn]
        targets = [words for _, words in drawn]
        batch = batches.padded(mels)
        u_max = max(len(t) for t in targets)
        y = torch.full((len(targets), u_max), blank, dtype=torch.long)
        for j, t in enumerate(targets):
            y[j, :len(t)] = torch.tensor(t)
        logits, counts = net(torch.from_numpy(batch), [m.shape[0] for m in mels], y, chunk)
        lengths = torch.tensor([len(t) for t in targets]).int()
        loss = TAF.rnnt_loss(logits, y.int(), counts.int(), lengths, blank=blank, reduction="mean")
        if args.fastemit > 0:
            loss = loss + args.fastemit * fastemit_term(logits, y, counts, lengths, blank)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        if rank == 0 and (step % 25 == 0 or step == args.steps - 1):
            print(f"step {step:5d} chunk {chunk} loss {loss.item():.4f} lr {opt.param_groups[0]['lr']:.2e} "
                  f"{time.time() - started:.0f} s", flush=True)
        if rank == 0 and args.save_every and step % args.save_every == args.save_every - 1:
            save_checkpoint(net.module, args, step + 1, time.time() - started)
    if rank == 0:
        save_checkpoint(net.module, args, args.stop_after or args.steps, time.time() - started)
    dist.destroy_process_group()


def draw_batch(data, extra, rng, batch):
    """`batch` utterances of one length: of each (set, share) in `extra` that share of them (rounded), the
    rest from the first set."""
    if not extra:
        return data.draw(rng, batch)
    counts = [int(round(batch * share)) for _, share in extra]
    if sum(counts) > batch:
        raise SystemExit("train: the shares of --voices and --accents add up to more than a batch")
    at = float(rng.random())
    drawn = data.draw(rng, batch - sum(counts), at)
    for (other, _), n in zip(extra, counts):
        drawn += other.draw(rng, n, at)
    return drawn


def fastemit_term(logits, y, counts, lengths, blank):
    """FastEmit: a term whose gradient adds lambda times the token emissions' share of the loss gradient, so
    emissions weigh 1 + lambda against the blank. It is the token log-probabilities weighted by their
    (fixed) posterior occupancy from the forward and backward variables of the transducer lattice."""
    import torch
    logp = torch.log_softmax(logits, dim=-1)
    b, t_max, u1, _ = logp.shape
    blank_lp = logp[..., blank].detach()                                      # [B, T, U+1]
    label_lp = torch.gather(logp[:, :, :-1], 3, y[:, None, :, None].expand(b, t_max, u1 - 1, 1))[..., 0]
    lab = label_lp.detach()                                                   # [B, T, U]
    neg = torch.tensor(float("-inf"))
    alpha = torch.full((b, t_max, u1), float("-inf"))
    beta = torch.full((b, t_max, u1), float("-inf"))
    alpha[:, 0, 0] = 0.0
    for t in range(t_max):
        for u in range(u1):
            if t == 0 and u == 0:
                continue
            a = alpha[:, t - 1, u] + blank_lp[:, t - 1, u] if t > 0 else neg.expand(b)
            c = alpha[:, t, u - 1] + lab[:, t, u - 1] if u > 0 else neg.expand(b)
            alpha[:, t, u] = torch.logaddexp(a, c)
    idx = torch.arange(b)
    last_t, last_u = counts.long() - 1, lengths.long()
    beta[idx, last_t, last_u] = blank_lp[idx, last_t, last_u]
    for t in range(t_max - 1, -1, -1):
        for u in range(u1 - 1, -1, -1):
            a = beta[:, t + 1, u] + blank_lp[:, t, u] if t + 1 < t_max else neg.expand(b)
            c = beta[:, t, u + 1] + lab[:, t, u] if u + 1 < u1 else neg.expand(b)
            keep = (t == last_t) & (u == last_u)
            inside = (t <= last_t) & (u <= last_u)
            value = torch.where(keep, beta[:, t, u], torch.logaddexp(a, c))
            beta[:, t, u] = torch.where(inside, value, neg)
    total = alpha[idx, last_t, last_u] + beta[idx, last_t, last_u]            # log P per utterance
    occupancy = torch.exp(alpha[:, :, :-1] + lab + beta[:, :, 1:] - total[:, None, None])
    occupancy = torch.nan_to_num(occupancy, nan=0.0)
    return -(occupancy * label_lp).sum() / b


def save_checkpoint(net, args, steps, seconds):
    """The checkpoint after `steps` steps of this run, written whole before it replaces the previous one (a
    run can be killed while it writes); with --keep also under its total step count, to compare later."""
    import shutil
    import torch
    total = steps + args.earlier_steps
    path = os.path.join(args.work, "rnnt-checkpoint.pt")
    torch.save({"state": net.state_dict(), "classes": net.g.classes, "left_ctx": net.g.left_ctx,
                "seconds": seconds + args.earlier_seconds, "steps": total}, path + ".part")
    os.replace(path + ".part", path)
    if args.keep:
        shutil.copyfile(path, os.path.join(args.work, f"rnnt-checkpoint-{total}.pt"))


def train(args):
    import shutil
    import torch
    import torch.multiprocessing as mp
    args.init, args.earlier_steps, args.earlier_seconds = None, 0, 0.0
    if args.resume:
        start = os.path.join(args.work, "rnnt-checkpoint-before.pt")
        shutil.copyfile(os.path.join(args.work, "rnnt-checkpoint.pt"), start)
        earlier = torch.load(start)
        args.init, args.earlier_steps, args.earlier_seconds = start, earlier["steps"], earlier["seconds"]
    mp.spawn(train_worker, args=(args.workers, shared.free_port(), args), nprocs=args.workers, join=True)


def average(args):
    """The mean of the named checkpoints' weights (of one run, steps apart) as the latest checkpoint: a
    late stage's checkpoints differ mostly in how each fits the training voices, and their mean holds up
    better on a voice training never met (README.md). The previous latest is kept beside it."""
    import shutil
    import torch
    if len(args.checkpoints or []) < 2:
        raise SystemExit("average: name two or more checkpoints (--checkpoints)")
    loaded = [torch.load(p) for p in args.checkpoints]
    keys = loaded[0]["state"].keys()
    for path, c in zip(args.checkpoints, loaded):
        if c["state"].keys() != keys or c["classes"] != loaded[0]["classes"] or c["left_ctx"] != loaded[0]["left_ctx"]:
            raise SystemExit(f"average: {path} is not a checkpoint of the same network")
    state = {k: (sum(c["state"][k].double() for c in loaded) / len(loaded)).to(loaded[0]["state"][k].dtype)
             for k in keys}
    latest = os.path.join(args.work, "rnnt-checkpoint.pt")
    shutil.copyfile(latest, os.path.join(args.work, "rnnt-checkpoint-before-average.pt"))
    last = max(loaded, key=lambda c: c["steps"])
    torch.save({**last, "state": state, "averaged": [c["steps"] for c in loaded]}, latest + ".part")
    os.replace(latest + ".part", latest)
    print(f"averaged the weights of steps {', '.join(str(c['steps']) for c in loaded)} into {latest}")


# ---------------------------------------------------------------- export, evaluation
def load_model(work, model_file=None, checkpoint=None):
    """The trained network with the weights as the model file stores them: from the model file when one is
    given, otherwise from the checkpoint (the latest unless one is named), rounded the way the export rounds."""
    import torch
    import rnnt_model as tiny
    import rnnt_dump
    if model_file:
        import gguf_file
        keys, tensors = gguf_file.read(model_file)
        e, r = "asr.encoder.", "asr.rnnt."
        g = tiny.Geometry(classes=keys[r + "vocab_size"] - 1, left_ctx=keys[e + "train_left_ctx"],
                          pred_embed=keys[r + "pred_embed_dim"], pred_hidden=keys[r + "pred_hidden"],
                          pred_layers=keys[r + "pred_num_layers"], joint_dim=keys[r + "joint_dim"], **{
                              k: keys[e + k] for k in ("d_model", "n_layers", "n_heads", "d_ff", "conv_kernel_size",
                                                       "subsampling_factor", "subsampling_conv_channels", "feat_in",
                                                       "pos_emb_max_len", "xscaling", "use_bias")})
        net = tiny.TinyRnnt(g)
        rnnt_dump.load_tensors(net, tensors)
        net.eval()
        return net, {"steps": "?", "seconds": 0.0, "right_ctx": keys[e + "train_right_ctx"]}
    ckpt = torch.load(checkpoint or os.path.join(work, "rnnt-checkpoint.pt"))
    net = tiny.TinyRnnt(tiny.Geometry(classes=ckpt["classes"], left_ctx=ckpt["left_ctx"]))
    net.load_state_dict(ckpt["state"])
    net.eval()
    rnnt_dump.round_model_weights(net)
    return net, ckpt


def metadata(work, net, right_ctx):
    """The model file's own keys, flat; the importer checks them against its layout."""
    with open(os.path.join(work, "tokenizer.model"), "rb") as f:
        spm = base64.b64encode(f.read()).decode("ascii")
    g = net.g
    pieces = shared.load_pieces(work)
    keys = {"general.architecture": "asr", "general.name": NAME, "asr.head_type": "rnnt"}
    e = "asr.encoder."
    for k in ("d_model", "n_layers", "n_heads", "d_ff", "conv_kernel_size", "subsampling_factor",
              "subsampling_conv_channels", "feat_in", "pos_emb_max_len", "xscaling", "use_bias"):
        keys[e + k] = getattr(g, k)
    keys.update({e + "conv_norm": "layer_norm", e + "conv_context": "causal",
                 e + "att_context_style": "chunked_limited", e + "cache_supported": True,
                 e + "train_left_ctx": g.left_ctx, e + "train_right_ctx": right_ctx})
    p = "asr.preprocessor."
    keys.update({p + "sample_rate": features.SAMPLE_RATE, p + "window_size": 0.025, p + "window_stride": 0.01,
                 p + "n_fft": features.N_FFT, p + "features": features.N_MELS, p + "preemph": features.PREEMPH,
                 p + "normalize": "NA", p + "stft_center_window": features.STFT_CENTER_WINDOW,
                 p + "hann_periodic": features.HANN_PERIODIC,
                 p + "mask_invalid_frames": features.MASK_INVALID_FRAMES})
    keys["asr.tokenizer.vocab"] = pieces
    keys["asr.tokenizer.spm_model"] = spm
    r = "asr.rnnt."
    keys.update({r + "vocab_size": len(pieces) + 1, r + "blank_id": len(pieces), r + "pred_embed_dim": g.pred_embed,
                 r + "pred_hidden": g.pred_hidden, r + "pred_num_layers": g.pred_layers,
                 r + "joint_dim": g.joint_dim, r + "max_symbols_per_step": 10})
    return keys


def export(args):
    import rnnt_dump
    net, _ = load_model(args.work, checkpoint=args.checkpoint)
    stem = os.path.join(args.work, NAME)
    rnnt_dump.write_dump(stem, net, metadata(args.work, net, args.right_ctx))
    print(f"dump: {stem}.json / .bin (right context {args.right_ctx}: chunks of {args.right_ctx + 1} frames)")


def encode(net, x, chunk):
    """float samples -> (stream features [n, 80], joint-projected encoder frames [T', J], encoder frames)."""
    import torch
    mel = features.stream_log_mel(x)
    with torch.no_grad():
        enc, counts = net.encoder(torch.from_numpy(mel)[None], [mel.shape[0]], chunk)
        enc = enc[0, :int(counts[0])]
        return mel, net.joint.enc(enc), enc


def transcribe(net, x, chunk, pieces):
    _, proj, _ = encode(net, x, chunk)
    ids = net.greedy(proj)
    return "".join(pieces[i] for i in ids).replace("\u2581", " ").strip()


def surrounded(x, i):
    """The utterance with digital silence around it as a live stream holds it: 0.3-1 s before, 1-2 s after."""
    rng = np.random.default_rng(9000 + i)
    lead, tail = int(rng.uniform(0.3, 1.0) * 16000), int(rng.uniform(1.0, 2.0) * 16000)
    return np.concatenate([np.zeros(lead, np.float32), x, np.zeros(tail, np.float32)])


def evaluate(args):
    """Held-out WER per chunk size: as cut, with silence around it, through the capture path as a live
    capture meets it (the sound server's conversions) and as an imported file does (the application's)."""
    net, ckpt = load_model(args.work, args.model, args.checkpoint)
    pieces = shared.load_pieces(args.work)
    rows, pcm = shared.held_out_audio(args.work)
    direct = [features.pcm_to_float(p) for p in pcm]
    paths = {"direct": direct, "silence around": [surrounded(x, i) for i, x in enumerate(direct)],
             "captured": shared.held_out_captured(args.work, rows, pcm, "server"),
             "imported": shared.held_out_captured(args.work, rows, pcm, "imported")}
    for chunk in args.chunks:
        counts = {}
        for name, audio in paths.items():
            e_all, n_all = 0, 0
            for row, x in zip(rows, audio):
                e, n = shared.word_errors(row["text"], transcribe(net, x, chunk, pieces))
                e_all, n_all = e_all + e, n_all + n
            counts[name] = (e_all, n_all)
        text = ", ".join(f"{name} {100.0 * e / n:.2f}% ({e}/{n})" for name, (e, n) in counts.items())
        print(f"chunk {chunk} ({chunk * 80} ms): held-out WER {text}; trained {ckpt['steps']} steps in "
              f"{ckpt['seconds']:.0f} s", flush=True)


def golden(args):
    """Held-out utterances with their audio hash, stream features, joint-projected encoder frames and greedy
    text at the file's chunk size; for the first one also every layer's key, value and convolution inputs
    (from which every chunk's caches follow) and the joint's logits after the blank."""
    import hashlib
    import torch
    net, info = load_model(args.work, args.model)
    chunk = info["right_ctx"] + 1
    pieces = shared.load_pieces(args.work)
    rows, pcm = shared.held_out_audio(args.work, 3)
    entries, blob = [], bytearray()

    def put(array):
        array = np.ascontiguousarray(array, dtype="<f4")
        at = len(blob)
        blob.extend(array.tobytes())
        return {"offset": at, "shape": list(array.shape)}

    for n, (row, p) in enumerate(zip(rows, pcm)):
        x = features.pcm_to_float(p)
        taps = {}
        hooks = []
        for i, layer in enumerate(net.encoder.layers):
            hooks.append(layer.self_attn.linear_k.register_forward_hook(
                lambda m, a, out, i=i: taps.__setitem__(f"k{i}", out[0])))
            hooks.append(layer.self_attn.linear_v.register_forward_hook(
                lambda m, a, out, i=i: taps.__setitem__(f"v{i}", out[0])))
            hooks.append(layer.conv.pointwise_conv1.register_forward_hook(
                lambda m, a, out, i=i: taps.__setitem__(f"glu{i}", torch.nn.functional.glu(out, dim=1)[0].T)))
        mel, proj, _ = encode(net, x, chunk)
        for h in hooks:
            h.remove()
        entry = dict(row)
        entry["command"] = synth.shell_command(row["accent"], row["variant"], row["speed"], row["pitch"],
                                               row["gap"], row["text"])
        entry["pcm_sha256"] = hashlib.sha256(p.astype("<i2").tobytes()).hexdigest()
        entry["samples"] = int(len(p))
        entry["features"] = put(mel)
        entry["encoder"] = put(proj.numpy())
        ids = net.greedy(proj)
        entry["greedy_ids"] = ids
        entry["greedy_text"] = "".join(pieces[i] for i in ids).replace("\u2581", " ").strip()
        if n == 0:
            frames = proj.shape[0]
            entry["layers"] = [{"key": put(taps[f"k{i}"][:frames].numpy()),
                                "value": put(taps[f"v{i}"][:frames].numpy()),
                                "conv_input": put(taps[f"glu{i}"][:frames].numpy())}
                               for i in range(net.g.n_layers)]
            with torch.no_grad():
                pred = net.joint.pred(net.predictor.step(net.g.classes, None)[0])
                logits = net.joint.out(torch.relu(proj + pred))
            entry["joint_logits_after_blank"] = put(logits.numpy())
        entries.append(entry)
    version = __import__("subprocess").run(["espeak-ng", "--version"], capture_output=True, text=True).stdout.strip()
    out = os.path.join(args.out, "tiny-rnnt-golden")
    with open(out + ".bin", "wb") as f:
        f.write(bytes(blob))
    with open(out + ".json", "w", encoding="utf-8") as f:
        json.dump({"espeak_ng": version, "binary": "tiny-rnnt-golden.bin", "chunk_frames": chunk,
                   "left_frames": net.g.left_ctx, "utterances": entries}, f, indent=1)
    print(f"golden: {out}.json / .bin ({len(blob)} bytes)")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("step", choices=["tokenizer", "data", "voices", "accents", "train", "average", "export", "evaluate", "golden", "all"])
    ap.add_argument("--work", default="/tmp/train-tiny-rnnt", help="scratch directory (outside the repository)")
    ap.add_argument("--ctc-model", help="tokenizer: the CTC model file whose tokenizer this model shares")
    ap.add_argument("--out", default=".", help="where golden writes its two files")
    ap.add_argument("--seed", type=int, default=18)
    ap.add_argument("--utterances", type=int, default=16000)
    ap.add_argument("--steps", type=int, default=1000)
    ap.add_argument("--batch", type=int, default=24, help="utterances per worker and step")
    ap.add_argument("--voice-utterances", type=int, default=8000, help="voices: utterances of the second set")
    ap.add_argument("--voices", type=float, default=0.0,
                    help="train: share of each batch from the second set's voices (the voices step)")
    ap.add_argument("--accent-utterances", type=int, default=8000, help="accents: utterances of the third set")
    ap.add_argument("--accents", type=float, default=0.0,
                    help="train: share of each batch from the third set's accent vowels (the accents step)")
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--warmup", type=int, default=100)
    ap.add_argument("--silence", type=float, default=0.5, help="draws with silence around the utterance")
    ap.add_argument("--capture", type=float, default=0.25, help="draws through the capture path")
    ap.add_argument("--server", type=float, default=0.0,
                    help="of the capture-path draws, those converted as the sound server does")
    ap.add_argument("--vtlp", type=float, default=0.0,
                    help="train: vocal-tract-length warp of the features, from 1 - this to 1 + this (0: none)")
    ap.add_argument("--fastemit", type=float, default=0.01, help="FastEmit lambda (0: plain RNN-T loss)")
    ap.add_argument("--left-ctx", type=int, default=48, help="encoder frames of attention cache")
    ap.add_argument("--right-ctx", type=int, default=0, help="export: the file's right context (chunk - 1)")
    ap.add_argument("--chunks", type=int, nargs="*", default=list(CHUNKS), help="evaluate: chunk sizes")
    ap.add_argument("--resume", action="store_true", help="train: continue from the checkpoint")
    ap.add_argument("--save-every", type=int, default=100, help="train: checkpoint every this many steps")
    ap.add_argument("--keep", action="store_true", help="train: keep every checkpoint under its step count")
    ap.add_argument("--stop-after", type=int, help="train: end after this many steps of the --steps schedule")
    ap.add_argument("--workers", type=int, default=4, help="training processes")
    ap.add_argument("--threads", type=int, default=1, help="train: compute threads per training process")
    ap.add_argument("--model", help="evaluate/golden: a model file instead of the checkpoint")
    ap.add_argument("--checkpoint", help="evaluate/export: this checkpoint instead of the latest")
    ap.add_argument("--checkpoints", nargs="*", help="average: the checkpoints whose weights are averaged")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    steps = ["tokenizer", "data", "train", "export", "evaluate"] if args.step == "all" else [args.step]
    for s in steps:
        {"tokenizer": lambda: shared.tokenizer_from_model(args.work, args.ctc_model),
         "data": lambda: shared.make_data(args.work, args.utterances, args.seed, args.workers),
         "voices": lambda: shared.make_voices(args.work, args.voice_utterances, args.seed, args.workers),
         "accents": lambda: shared.make_accents(args.work, args.accent_utterances, args.seed, args.workers),
         "train": lambda: train(args), "average": lambda: average(args), "export": lambda: export(args), "evaluate": lambda: evaluate(args),
         "golden": lambda: golden(args)}[s]()


if __name__ == "__main__":
    main()
