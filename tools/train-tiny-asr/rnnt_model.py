"""The cache-aware FastConformer encoder with an RNN-T predictor and joint, written to compute exactly what
the speech library's cache-aware runner computes chunk by chunk, on whole utterances at once.

What the runner does (CacheStreamRunner, CacheAwareEncoder): it puts 9 zero feature frames before an
utterance, hands the encoder windows of 9 + 8c frames every 8c frames, runs the causal subsampling on each
window and drops its first 2 outputs, which leaves c encoder frames per chunk. At the end it appends
9 + 16c zero frames and runs the windows that are complete. Every kept output of a window depends only on
frames inside it and never on the subsampling's own padding, so the same frames come out of one causal
subsampling over the whole padded utterance with its first 2 outputs dropped (`stream_frames`).

In the layers a frame of chunk k attends to every frame of its chunk and to the L frames before the chunk
(the runner's key and value cache); the depthwise convolution sees the K-1 frames before each frame (its
convolution cache), zeros at the utterance's start. Nothing ever looks past the end of a frame's chunk, so
the frames of a padded batch beyond an utterance's length change nothing before it.

The features are the library's streaming log-mel frames: unnormalised, one per complete window.
"""
import math

import torch
import torch.nn as nn
import torch.nn.functional as F

import model
from model import ConformerLayer, positional_table

PRIME_FRAMES = 9      # zero frames the runner puts before an utterance
DROPPED_FRAMES = 2    # leading subsampled frames of each window the encoder drops


class Geometry(model.Geometry):
    """The CTC model's encoder geometry with a third layer, the attention cache and the transducer's sizes."""

    def __init__(self, **kw):
        defaults = {"n_layers": 3,
                    "left_ctx": 48,  # encoder frames of attention cache
                    "pred_embed": 64, "pred_hidden": 128, "pred_layers": 1, "joint_dim": 128}
        super().__init__(**{**defaults, **kw})


def chunks_of(mel_frames, chunk):
    """How many chunks the runner encodes for an utterance of `mel_frames` feature frames, the end
    included: its windows while audio arrives, then those the zero padding of the end completes."""
    return (mel_frames + PRIME_FRAMES) // (8 * chunk) + 2


class CausalSubsampling(nn.Module):
    """Three stride-2 stages (a full 3x3 convolution, then two depthwise + pointwise pairs), each padded
    with two zeros before and one after in time and frequency."""

    def __init__(self, g):
        super().__init__()
        c = g.subsampling_conv_channels
        self.stages = int(math.log2(g.subsampling_factor))
        self.conv0 = nn.Conv2d(1, c, 3, 2, 0)
        self.dw = nn.ModuleList([nn.Conv2d(c, c, 3, 2, 0, groups=c) for _ in range(self.stages - 1)])
        self.pw = nn.ModuleList([nn.Conv2d(c, c, 1) for _ in range(self.stages - 1)])
        f = g.feat_in
        for _ in range(self.stages):
            f = f // 2 + 1
        self.out = nn.Linear(c * f, g.d_model)

    def forward(self, x):
        # x: [B, T, F] -> [B, T/8 + ..., d]
        h = F.relu(self.conv0(F.pad(x[:, None], (2, 1, 2, 1))))
        for dw, pw in zip(self.dw, self.pw):
            h = F.relu(pw(dw(F.pad(h, (2, 1, 2, 1)))))
        b, c, t, f = h.shape
        return self.out(h.transpose(1, 2).reshape(b, t, c * f))


class CausalConvModule(nn.Module):
    def __init__(self, g):
        super().__init__()
        d, k = g.d_model, g.conv_kernel_size
        self.k = k
        self.pointwise_conv1 = nn.Conv1d(d, 2 * d, 1, bias=g.use_bias)
        self.depthwise_conv = nn.Conv1d(d, d, k, padding=0, groups=d, bias=g.use_bias)
        self.batch_norm = nn.LayerNorm(d)  # the file's name for the convolution's norm
        self.pointwise_conv2 = nn.Conv1d(d, d, 1, bias=g.use_bias)

    def forward(self, x):
        h = F.glu(self.pointwise_conv1(x.transpose(1, 2)), dim=1)  # [B, d, T]
        h = self.depthwise_conv(F.pad(h, (self.k - 1, 0)))
        h = self.batch_norm(h.transpose(1, 2)).transpose(1, 2)
        return self.pointwise_conv2(F.silu(h)).transpose(1, 2)


def chunk_visibility(t, chunk, left, device):
    """[T, T] True where query frame i may attend key frame j: j in [start - left, start + chunk) with
    start the first frame of i's chunk."""
    i = torch.arange(t, device=device)
    start = torch.div(i, chunk, rounding_mode="floor") * chunk
    j = i[None, :]
    return (j >= (start - left)[:, None]) & (j < (start + chunk)[:, None])


class CacheAwareEncoder(nn.Module):
    def __init__(self, g):
        super().__init__()
        self.g = g
        self.pre_encode = CausalSubsampling(g)
        self.layers = nn.ModuleList([ConformerLayer(g, CausalConvModule) for _ in range(g.n_layers)])

    def stream_frames(self, mel, lengths, chunk):
        """Unnormalised features [B, T, 80] with their lengths -> the subsampled frames the runner's
        windows give ([B, T', d], xscaling applied) and each utterance's encoder frame count."""
        b, t, f = mel.shape
        tail = PRIME_FRAMES + 16 * chunk
        padded = torch.cat([mel.new_zeros(b, PRIME_FRAMES, f), mel, mel.new_zeros(b, tail, f)], dim=1)
        counts = torch.tensor([chunks_of(int(n), chunk) * chunk for n in lengths], device=mel.device)
        x = self.pre_encode(padded)[:, DROPPED_FRAMES:DROPPED_FRAMES + int(counts.max())]
        if self.g.xscaling:
            x = x * math.sqrt(self.g.d_model)
        return x, counts

    def layers_forward(self, x, chunk):
        t = x.shape[1]
        pos = positional_table(self.g.d_model, t, x.device)
        visible = chunk_visibility(t, chunk, self.g.left_ctx, x.device)
        for layer in self.layers:
            x = layer(x, pos, visible[None, None])
        return x

    def forward(self, mel, lengths, chunk):
        x, counts = self.stream_frames(mel, lengths, chunk)
        return self.layers_forward(x, chunk), counts


class Predictor(nn.Module):
    def __init__(self, g):
        super().__init__()
        self.blank = g.classes
        self.embed = nn.Embedding(g.classes + 1, g.pred_embed)
        self.lstm = nn.LSTM(g.pred_embed, g.pred_hidden, g.pred_layers, batch_first=True)

    def forward(self, targets):
        """targets [B, U] -> outputs after blank, y1 .. yU: [B, U+1, H]."""
        start = torch.full((targets.shape[0], 1), self.blank, dtype=torch.long, device=targets.device)
        out, _ = self.lstm(self.embed(torch.cat([start, targets], dim=1)))
        return out

    def step(self, token, state):
        """One token -> (output [H], state), the library's per-emission predictor step."""
        out, state = self.lstm(self.embed(torch.tensor([[token]])), state)
        return out[0, 0], state


class Joint(nn.Module):
    def __init__(self, g):
        super().__init__()
        self.enc = nn.Linear(g.d_model, g.joint_dim)
        self.pred = nn.Linear(g.pred_hidden, g.joint_dim)
        self.drop = nn.Dropout(g.dropout)
        self.out = nn.Linear(g.joint_dim, g.classes + 1)

    def forward(self, enc_proj, pred_proj):
        """[B, T, J] and [B, U+1, J] -> logits [B, T, U+1, V]."""
        return self.out(self.drop(F.relu(enc_proj[:, :, None] + pred_proj[:, None])))


class TinyRnnt(nn.Module):
    def __init__(self, g: Geometry):
        super().__init__()
        self.g = g
        self.encoder = CacheAwareEncoder(g)
        self.predictor = Predictor(g)
        self.joint = Joint(g)

    def forward(self, mel, lengths, targets, chunk):
        enc, counts = self.encoder(mel, lengths, chunk)
        logits = self.joint(self.joint.enc(enc), self.joint.pred(self.predictor(targets)))
        return logits, counts

    @torch.no_grad()
    def greedy(self, enc_proj, max_symbols=10):
        """Greedy decoding of one utterance's joint-projected frames [T, J], as the library's decoder does:
        the predictor starts from the blank with zero state; after an emission the frame is tried again,
        at most max_symbols emissions per frame."""
        blank = self.g.classes
        out, state = self.predictor.step(blank, None)
        pred = self.joint.pred(out)
        ids = []
        for t in range(enc_proj.shape[0]):
            emitted = 0
            while emitted < max_symbols:
                k = int(self.joint.out(F.relu(enc_proj[t] + pred)).argmax())
                if k == blank:
                    break
                ids.append(k)
                emitted += 1
                out, state = self.predictor.step(k, state)
                pred = self.joint.pred(out)
        return ids

