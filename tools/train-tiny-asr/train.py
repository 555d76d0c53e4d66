#!/usr/bin/python3
"""Trains the tiny FastConformer-CTC model on espeak-ng speech and writes its tensor dump.

Run with Debian's python3 (python3-torch, python3-numpy), espeak-ng, sox and spm_train; see README.md.
Every step is seeded; all data goes to --work, outside the repository.
"""
import argparse
import base64
import itertools
import json
import math
import os
import random
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source directory clean

# Debian's torch and its pthread OpenBLAS start competing thread pools unless both are held to one
# thread per process; this must happen before numpy or torch load.
for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import augment  # noqa: E402
import batches  # noqa: E402
import capture_path  # noqa: E402
import corpus  # noqa: E402
import features  # noqa: E402
import synth  # noqa: E402

HELD_OUT_LIST = os.path.join(HERE, "heldout.tsv")


# ---------------------------------------------------------------- tokenizer
def train_tokenizer(work, seed):
    path = os.path.join(work, "tokenizer-text.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(corpus.tokenizer_text(5000, seed)) + "\n")
    prefix = os.path.join(work, "tokenizer")
    # 76 is the most this text allows: 3 control pieces, the 47 words, 25 letters and the word mark.
    subprocess.run(["spm_train", f"--input={path}", f"--model_prefix={prefix}", "--vocab_size=76",
                    "--model_type=unigram", "--normalization_rule_name=identity", "--character_coverage=1.0",
                    f"--seed_sentencepiece_size=1000", "--num_threads=1"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pieces = load_pieces(work)
    for w in corpus.WORDS:
        if "\u2581" + w not in pieces:
            raise SystemExit(f"tokenizer: the word {w!r} is not one piece")
    print(f"tokenizer: {len(pieces)} pieces")


def load_pieces(work, model_file=None):
    """The tokenizer's pieces: a model file's own when one is given, otherwise the work directory's."""
    if model_file:
        import gguf_file
        keys, _ = gguf_file.read(model_file)
        return list(keys["asr.tokenizer.vocab"])
    with open(os.path.join(work, "tokenizer.vocab"), encoding="utf-8") as f:
        return [line.split("\t")[0] for line in f if line.strip()]


# ---------------------------------------------------------------- data
def _synth_one(args):
    accent, variant, speed, pitch, gap, text = args
    return synth.synthesise(accent, variant, speed, pitch, gap, text)


def _training_sentences(rng):
    """Sentences drawn one at a time, none of them on the held-out list. Each data set draws its voice (and
    what else it draws) from the same generator between two sentences, so the draws keep their order."""
    held_out = {row["text"] for row in corpus.read_held_out(HELD_OUT_LIST)}
    while True:
        text = corpus.random_sentence(rng)
        if text not in held_out:
            yield text


def make_data(work, count, seed, jobs):
    from multiprocessing import Pool
    rng = random.Random(seed)
    items = [corpus.random_voice(rng, corpus.TRAIN_ACCENTS) + (text,)
             for text in itertools.islice(_training_sentences(rng), count)]
    offsets, lengths = [], []
    offset = 0
    started = time.time()
    with open(os.path.join(work, "train.pcm"), "wb") as pcm, Pool(jobs) as pool:
        for pcm16 in pool.imap(_synth_one, items, chunksize=16):
            pcm.write(pcm16.astype("<i2").tobytes())
            offsets.append(offset)
            lengths.append(len(pcm16))
            offset += len(pcm16)
    index = [{"offset": o, "length": n, "voice": list(it[:5]), "text": it[5]}
             for o, n, it in zip(offsets, lengths, items)]
    with open(os.path.join(work, "train.json"), "w", encoding="utf-8") as f:
        json.dump(index, f)
    print(f"data: {count} utterances, {offset / 16000 / 3600:.2f} h, {time.time() - started:.0f} s")


def _synth_voice(args):
    return synth.synthesise_voice(*args)


def _write_set(work, stem, items, synthesise, chunksize, jobs):
    """Synthesises the items in order into <stem>.pcm (written whole before it replaces an earlier one) and
    indexes them in <stem>.json; the last element of an item is its text, the rest its voice. Returns the
    hours of audio."""
    from multiprocessing import Pool
    offsets, lengths = [], []
    offset = 0
    part = os.path.join(work, stem + ".pcm.part")
    with open(part, "wb") as pcm, Pool(jobs) as pool:
        for pcm16 in pool.imap(synthesise, items, chunksize=chunksize):
            pcm.write(pcm16.astype("<i2").tobytes())
            offsets.append(offset)
            lengths.append(len(pcm16))
            offset += len(pcm16)
    os.replace(part, os.path.join(work, stem + ".pcm"))
    index = [{"offset": o, "length": n, "voice": list(it[:-1]), "text": it[-1]}
             for o, n, it in zip(offsets, lengths, items)]
    with open(os.path.join(work, stem + ".json"), "w", encoding="utf-8") as f:
        json.dump(index, f)
    return offset / 16000 / 3600


def make_voices(work, count, seed, jobs):
    """The second data set (voices.pcm / voices.json): the same words and sentences drawn the same way,
    spoken by the voices the first set lacks (corpus.random_other_voice); its own seed."""
    rng = random.Random(seed * 1000 + 2)
    items = [corpus.random_other_voice(rng) + (text,)
             for text in itertools.islice(_training_sentences(rng), count)]
    started = time.time()
    hours = _write_set(work, "voices", items, _synth_voice, 8, jobs)
    engines = {}
    for it in items:
        engines[it[0]] = engines.get(it[0], 0) + 1
    print(f"voices: {count} utterances ({', '.join(f'{e} {n}' for e, n in sorted(engines.items()))}), "
          f"{hours:.2f} h, {time.time() - started:.0f} s")


def _synth_accent(args):
    accent, variant, speed, pitch, gap, _, spoken, _ = args
    return synth.synthesise(accent, variant, speed, pitch, gap, spoken)


def make_accents(work, count, seed, jobs):
    """The third data set (accents.pcm / accents.json): the same words and sentences drawn the same way, by
    the training accents' voices, with half of the words that have one of four diphthongs spoken with the
    realisations of another accent (accents.py), drawn per utterance; its own seed. Each index entry keeps
    the realisations drawn and what espeak-ng was given."""
    import accents
    phonemes = {a: accents.word_phonemes(a, corpus.WORDS) for a in corpus.TRAIN_ACCENTS}
    rng = random.Random(seed * 1000 + 3)
    items = []
    for text in itertools.islice(_training_sentences(rng), count):
        voice = corpus.random_voice(rng, corpus.TRAIN_ACCENTS)
        drawn = accents.draw_realisations(rng)
        spoken = accents.spoken_text(text.split(), phonemes[voice[0]], drawn, rng)
        items.append(voice + (" ".join(drawn[s] for s in accents.SETS), spoken, text))
    started = time.time()
    hours = _write_set(work, "accents", items, _synth_accent, 16, jobs)
    rewritten = sum(it[-2].count("[[") for it in items)
    words = sum(len(it[-1].split()) for it in items)
    print(f"accents: {count} utterances, {rewritten} of {words} words with another accent's vowels, "
          f"{hours:.2f} h, {time.time() - started:.0f} s")


def held_out_audio(work, limit=None):
    """The held-out list synthesised once and cached under work."""
    rows = corpus.read_held_out(HELD_OUT_LIST)[:limit]
    path = os.path.join(work, "heldout.npz")
    if os.path.exists(path):
        cached = np.load(path, allow_pickle=True)["pcm"]
        if len(cached) >= len(rows):
            return rows, list(cached[:len(rows)])
    pcm = [synth.synthesise(r["accent"], r["variant"], r["speed"], r["pitch"], r["gap"], r["text"])
           for r in rows]
    np.savez(path, pcm=np.array(pcm, dtype=object))
    return rows, pcm


# ---------------------------------------------------------------- training
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lr_at(step, steps, peak, warmup):
    if step < warmup:
        return peak * (step + 1) / warmup
    progress = (step - warmup) / max(1, steps - warmup)
    return 1e-5 + (peak - 1e-5) * 0.5 * (1.0 + math.cos(math.pi * progress))


def end_with_parent():
    """A training worker ends when the process that spawned it dies, even by SIGKILL: a worker left behind
    would go on competing for the cores with the next run."""
    import ctypes
    import signal
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)
    if os.getppid() == 1:  # the parent was gone before the request took effect
        os._exit(1)


def train_worker(rank, world, port, args):
    import torch
    end_with_parent()
    import torch.distributed as dist
    import torch.nn.functional as F
    import model as tiny

    torch.set_num_threads(1)
    torch.set_num_interop_threads(1)
    os.environ["MASTER_ADDR"] = "127.0.0.1"
    os.environ["MASTER_PORT"] = str(port)
    dist.init_process_group("gloo", rank=rank, world_size=world)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed * 1000 + rank)

    pieces = load_pieces(args.work)
    data = batches.TrainingSet(args.work, pieces)
    recipe = augment.Recipe(silence=args.silence, capture=args.capture, server=args.server)

    net = tiny.TinyCtc(tiny.Geometry(classes=len(pieces)))
    if args.init:
        net.load_state_dict(torch.load(args.init)["state"])
    net = torch.nn.parallel.DistributedDataParallel(net)
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, betas=(0.9, 0.98), weight_decay=1e-3)
    blank = len(pieces)
    started = time.time()
    for step in range(args.steps):
        for group in opt.param_groups:
            group["lr"] = lr_at(step, args.steps, args.lr, args.warmup)
        drawn = data.draw(rng, args.batch)
        mels = [augment.spec_augment(features.log_mel(augment.draw(samples, rng, recipe)), rng)
                for samples, _ in drawn]
        targets = [words for _, words in drawn]
        batch = batches.padded(mels)
        lengths = torch.tensor([m.shape[0] for m in mels])
        logp, out_lengths = net(torch.from_numpy(batch), lengths)
        loss = F.ctc_loss(logp.transpose(0, 1), torch.tensor(sum(targets, [])), out_lengths,
                          torch.tensor([len(t) for t in targets]), blank=blank, zero_infinity=True)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        if rank == 0 and (step % 50 == 0 or step == args.steps - 1):
            print(f"step {step:5d} loss {loss.item():.4f} lr {opt.param_groups[0]['lr']:.2e} "
                  f"{time.time() - started:.0f} s", flush=True)
        # A shared machine can end a worker (out of memory, say): every 50 steps the weights so far are
        # kept beside the checkpoint the run will write.
        if rank == 0 and step % 50 == 49:
            torch.save({"state": net.module.state_dict(), "classes": len(pieces),
                        "seconds": time.time() - started + args.earlier_seconds,
                        "steps": step + 1 + args.earlier_steps}, os.path.join(args.work, "checkpoint-partial.pt"))
    if rank == 0:
        torch.save({"state": net.module.state_dict(), "classes": len(pieces),
                    "seconds": time.time() - started + args.earlier_seconds,
                    "steps": args.steps + args.earlier_steps},
                   os.path.join(args.work, "checkpoint.pt"))
    dist.destroy_process_group()


def train(args):
    import torch.multiprocessing as mp
    args.init, args.silence, args.capture, args.server = None, 0.0, 0.0, 0.0
    args.earlier_steps, args.earlier_seconds = 0, 0.0
    mp.spawn(train_worker, args=(args.workers, free_port(), args), nprocs=args.workers, join=True)


def finetune(args):
    """Second stage: from the first stage's checkpoint, with silence around half of the utterances, so
    that windows and segments that are mostly silence (streaming, capture) keep their words."""
    import shutil
    import torch
    import torch.multiprocessing as mp
    first = os.path.join(args.work, "checkpoint-stage1.pt")
    shutil.copyfile(os.path.join(args.work, "checkpoint.pt"), first)
    earlier = torch.load(first)
    stage = argparse.Namespace(**vars(args))
    stage.init, stage.silence, stage.capture, stage.server = first, 0.5, 0.0, 0.0
    stage.steps, stage.lr, stage.warmup = args.finetune_steps, args.finetune_lr, 1
    stage.earlier_steps, stage.earlier_seconds = earlier["steps"], earlier["seconds"]
    mp.spawn(train_worker, args=(stage.workers, free_port(), stage), nprocs=stage.workers, join=True)


def adapt(args):
    """Fine-tune for the application's capture path: from a model file (--model) or the checkpoint,
    half of the draws through the capture path (capture_path.py; most converted by the sound server as
    a live capture is, the rest by the application's resampler as an imported file is), the rest as in
    the second stage.
    Starting from a model file also takes its tokenizer, so the exported file keeps the same pieces."""
    import shutil
    import torch
    import torch.multiprocessing as mp
    start = os.path.join(args.work, "checkpoint-before-adapt.pt")
    if args.model:
        tokenizer_from_model(args.work, args.model)
        net, _ = load_model(args.work, args.model)
        earlier = {"steps": 0, "seconds": 0.0}
        torch.save({"state": net.state_dict(), "classes": net.g.classes, **earlier}, start)
    else:
        shutil.copyfile(os.path.join(args.work, "checkpoint.pt"), start)
        earlier = torch.load(start)
    stage = argparse.Namespace(**vars(args))
    stage.init, stage.silence, stage.capture, stage.server = start, 0.5, args.capture_share, args.server_share
    stage.steps, stage.lr, stage.warmup = args.adapt_steps, args.adapt_lr, 10
    stage.earlier_steps, stage.earlier_seconds = earlier["steps"], earlier["seconds"]
    mp.spawn(train_worker, args=(stage.workers, free_port(), stage), nprocs=stage.workers, join=True)


def tokenizer_from_model(work, model_file):
    """The model file's SentencePiece model and pieces, written where the other steps read them."""
    import gguf_file
    keys, _ = gguf_file.read(model_file)
    with open(os.path.join(work, "tokenizer.model"), "wb") as f:
        f.write(base64.b64decode(keys["asr.tokenizer.spm_model"]))
    with open(os.path.join(work, "tokenizer.vocab"), "w", encoding="utf-8") as f:
        f.write("".join(p + "\t0\n" for p in keys["asr.tokenizer.vocab"]))


# ---------------------------------------------------------------- export, evaluation
def load_model(work, model_file=None):
    """The trained network with the weights as the model file stores them (F16 matrices upcast): from
    the model file when one is given, otherwise from the checkpoint, rounded the way the export rounds."""
    import torch
    import model as tiny
    import dump
    if model_file:
        import gguf_file
        keys, tensors = gguf_file.read(model_file)
        e = "asr.encoder."
        g = tiny.Geometry(classes=keys["asr.ctc.num_classes"], **{
            k: keys[e + k] for k in ("d_model", "n_layers", "n_heads", "d_ff", "conv_kernel_size",
                                     "subsampling_factor", "subsampling_conv_channels", "feat_in",
                                     "pos_emb_max_len", "xscaling", "use_bias")})
        net = tiny.TinyCtc(g)
        dump.load_tensors(net, tensors)
        net.eval()
        return net, {"steps": "?", "seconds": 0.0}
    ckpt = torch.load(os.path.join(work, "checkpoint.pt"))
    net = tiny.TinyCtc(tiny.Geometry(classes=ckpt["classes"]))
    net.load_state_dict(ckpt["state"])
    net.eval()
    dump.round_model_weights(net)
    return net, ckpt


def metadata(work, net):
    """The model file's own keys, flat; the importer checks them against its layout."""
    with open(os.path.join(work, "tokenizer.model"), "rb") as f:
        spm = base64.b64encode(f.read()).decode("ascii")
    g = net.g
    pieces = load_pieces(work)
    keys = {"general.architecture": "asr", "general.name": "tiny-ctc-en", "asr.head_type": "ctc"}
    for k in ("d_model", "n_layers", "n_heads", "d_ff", "conv_kernel_size", "subsampling_factor",
              "subsampling_conv_channels", "feat_in", "pos_emb_max_len", "xscaling", "use_bias"):
        keys["asr.encoder." + k] = getattr(g, k)
    keys["asr.encoder.conv_norm"] = "batch_norm"
    keys["asr.encoder.conv_context"] = "symmetric"
    p = "asr.preprocessor."
    keys.update({p + "sample_rate": features.SAMPLE_RATE, p + "window_size": 0.025, p + "window_stride": 0.01,
                 p + "n_fft": features.N_FFT, p + "features": features.N_MELS, p + "preemph": features.PREEMPH,
                 p + "normalize": "per_feature", p + "stft_center_window": features.STFT_CENTER_WINDOW,
                 p + "hann_periodic": features.HANN_PERIODIC,
                 p + "mask_invalid_frames": features.MASK_INVALID_FRAMES})
    keys["asr.tokenizer.vocab"] = pieces
    keys["asr.tokenizer.spm_model"] = spm
    keys["asr.ctc.num_classes"] = len(pieces)
    keys["asr.ctc.blank_id"] = len(pieces)
    return keys


def export(args):
    import dump
    net, _ = load_model(args.work)
    stem = os.path.join(args.work, "tiny-ctc-en")
    dump.write_dump(stem, net, metadata(args.work, net))
    print(f"dump: {stem}.json / .bin")


def greedy_text(logp, pieces):
    ids = logp.argmax(axis=-1)
    out, prev = [], -1
    for i in ids:
        if i != prev and i != len(pieces):
            out.append(pieces[i])
        prev = i
    return "".join(out).replace("\u2581", " ").strip()


def word_errors(ref, hyp):
    r, h = ref.split(), hyp.split()
    d = list(range(len(h) + 1))
    for i in range(1, len(r) + 1):
        prev, d[0] = d[0], i
        for j in range(1, len(h) + 1):
            cur = min(d[j] + 1, d[j - 1] + 1, prev + (r[i - 1] != h[j - 1]))
            prev, d[j] = d[j], cur
    return d[len(h)], len(r)


def forward_pcm(net, pcm16):
    import torch
    mel = features.log_mel(features.pcm_to_float(pcm16))
    with torch.no_grad():
        logp, _ = net(torch.from_numpy(mel)[None], torch.tensor([mel.shape[0]]))
    return mel, logp[0].numpy()


def forward_float(net, x):
    import torch
    mel = features.log_mel(x)
    with torch.no_grad():
        logp, _ = net(torch.from_numpy(mel)[None], torch.tensor([mel.shape[0]]))
    return logp[0].numpy()


def held_out_captured(work, rows, pcm, through):
    """The held-out utterances through the capture path, each with its own seed and the two device
    rates in turn, converted by the sound server (`through` "server", a live capture) or the
    application's resampler ("imported"), cached under work: the same segments for every model."""
    path = os.path.join(work, f"heldout-{through}.npz")
    if os.path.exists(path):
        cached = np.load(path, allow_pickle=True)["audio"]
        if len(cached) >= len(rows):
            return list(cached[:len(rows)])
    resampler = capture_path.SoundServerResampler() if through == "server" else capture_path.SincResampler()
    audio = []
    for i, p in enumerate(pcm):
        rng = np.random.default_rng(7000 + i)
        audio.append(capture_path.captured_segment(
            features.pcm_to_float(p), rng, resampler, noise_dbfs=None if i % 4 == 0 else (-90.0, -60.0),
            rates=(capture_path.DEVICE_RATES[i % 2],)))
    np.savez(path, audio=np.array(audio, dtype=object))
    return audio


def evaluate(args):
    """Held-out WER as the utterances are cut (the direct path), through the capture path as a live
    capture meets it (the sound server's conversions) and as an imported file does (the application's)."""
    net, ckpt = load_model(args.work, args.model)
    pieces = load_pieces(args.work, args.model)
    rows, pcm = held_out_audio(args.work)
    paths = {"direct": [features.pcm_to_float(p) for p in pcm],
             "captured": held_out_captured(args.work, rows, pcm, "server"),
             "imported": held_out_captured(args.work, rows, pcm, "imported")}
    counts = {}
    for name, audio in paths.items():
        e_all, n_all = 0, 0
        for row, x in zip(rows, audio):
            e, n = word_errors(row["text"], greedy_text(forward_float(net, x), pieces))
            e_all, n_all = e_all + e, n_all + n
        counts[name] = (e_all, n_all)
    text = ", ".join(f"{name} {100.0 * e / n:.2f}% ({e}/{n})" for name, (e, n) in counts.items())
    print(f"held-out WER ({corpus.HELD_OUT_ACCENT}, {len(rows)} utterances): {text}; "
          f"trained {ckpt['steps']} steps in {ckpt['seconds']:.0f} s")


def golden(args):
    """Three held-out utterances with their audio hash, features, log-probabilities and greedy text."""
    import hashlib
    net, _ = load_model(args.work, args.model)
    pieces = load_pieces(args.work, args.model)
    rows, pcm = held_out_audio(args.work, 3)
    entries, blob = [], bytearray()
    for row, p in zip(rows, pcm):
        mel, logp = forward_pcm(net, p)
        entry = dict(row)
        entry["command"] = synth.shell_command(row["accent"], row["variant"], row["speed"], row["pitch"],
                                               row["gap"], row["text"])
        entry["pcm_sha256"] = hashlib.sha256(p.astype("<i2").tobytes()).hexdigest()
        entry["samples"] = int(len(p))
        entry["features"] = {"offset": len(blob), "shape": list(mel.shape)}
        blob += mel.astype("<f4").tobytes()
        entry["logprobs"] = {"offset": len(blob), "shape": list(logp.shape)}
        blob += logp.astype("<f4").tobytes()
        entry["greedy_text"] = greedy_text(logp, pieces)
        entries.append(entry)
    version = subprocess.run(["espeak-ng", "--version"], capture_output=True, text=True).stdout.strip()
    out = os.path.join(args.out, "tiny-ctc-golden")
    with open(out + ".bin", "wb") as f:
        f.write(bytes(blob))
    with open(out + ".json", "w", encoding="utf-8") as f:
        json.dump({"espeak_ng": version, "binary": "tiny-ctc-golden.bin", "utterances": entries}, f, indent=1)
    print(f"golden: {out}.json / .bin")


def bench(args):
    """PyTorch forward time, in milliseconds, of the model file's weights on 16 kHz s16le audio (--pcm),
    cut into the given lengths; pieces longer than the positional table covers are split evenly."""
    import torch
    torch.set_num_threads(args.threads)
    net, _ = load_model(args.work, args.model)
    joined = np.fromfile(args.pcm, dtype="<i2")
    limit = net.g.pos_emb_max_len * net.g.subsampling_factor * features.HOP  # samples
    result = {}
    for seconds in args.seconds:
        p = np.resize(joined, seconds * 16000)
        pieces = -(-len(p) // limit)
        mels = [torch.from_numpy(features.log_mel(features.pcm_to_float(q)))[None]
                for q in np.array_split(p, pieces)]
        with torch.no_grad():
            best = float("inf")
            for _ in range(4):
                t0 = time.perf_counter()
                for mel in mels:
                    net(mel, torch.tensor([mel.shape[1]]))
                best = min(best, time.perf_counter() - t0)
        result[str(seconds)] = best * 1000.0
    print(json.dumps(result))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("step", choices=["heldout", "tokenizer", "data", "train", "finetune", "adapt", "export",
                                     "evaluate", "golden", "bench", "all"])
    ap.add_argument("--work", default="/tmp/train-tiny-asr", help="scratch directory (outside the repository)")
    ap.add_argument("--out", default=".", help="where golden writes its two files")
    ap.add_argument("--seed", type=int, default=18)
    ap.add_argument("--utterances", type=int, default=16000)
    ap.add_argument("--steps", type=int, default=1000)
    ap.add_argument("--batch", type=int, default=24, help="utterances per worker and step")
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--warmup", type=int, default=100)
    ap.add_argument("--finetune-steps", type=int, default=120, help="second stage, with silence")
    ap.add_argument("--finetune-lr", type=float, default=5e-4)
    ap.add_argument("--adapt-steps", type=int, default=300, help="capture-path fine-tune")
    ap.add_argument("--adapt-lr", type=float, default=5e-4)
    ap.add_argument("--capture-share", type=float, default=0.5, help="adapt: draws through the capture path")
    ap.add_argument("--server-share", type=float, default=0.75,
                    help="adapt: of those, the share converted by the sound server (the rest: the application)")
    ap.add_argument("--workers", type=int, default=6, help="single-thread training processes")
    ap.add_argument("--model", help="adapt/evaluate/golden/bench: a model file instead of the checkpoint")
    ap.add_argument("--pcm", help="bench: 16 kHz mono s16le audio")
    ap.add_argument("--threads", type=int, default=4, help="bench: PyTorch threads")
    ap.add_argument("--seconds", type=int, nargs="*", default=[10, 60], help="bench: audio lengths")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.step == "heldout":
        corpus.write_held_out(HELD_OUT_LIST, 200, seed=1018)
        return
    steps = (["tokenizer", "data", "train", "finetune", "export", "evaluate"] if args.step == "all"
             else [args.step])
    for s in steps:
        {"tokenizer": lambda: train_tokenizer(args.work, args.seed),
         "data": lambda: make_data(args.work, args.utterances, args.seed, args.workers),
         "train": lambda: train(args), "finetune": lambda: finetune(args),
         "adapt": lambda: adapt(args), "export": lambda: export(args), "evaluate": lambda: evaluate(args),
         "golden": lambda: golden(args), "bench": lambda: bench(args)}[s]()


if __name__ == "__main__":
    main()
