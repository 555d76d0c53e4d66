"""The FastConformer encoder with a CTC head, written to compute exactly what the speech library's
graph computes for one unpadded utterance. Padded batches are masked so that every valid frame sees
what it would see alone: subsampling stages and the depthwise convolution get zeros past the end,
attention ignores padded keys and batch norm takes its statistics over valid frames only.
"""
import math

import torch
import torch.nn as nn
import torch.nn.functional as F


class Geometry:
    def __init__(self, **kw):
        self.d_model = 96
        self.n_layers = 2
        self.n_heads = 4
        self.d_ff = 384
        self.conv_kernel_size = 9
        self.subsampling_factor = 8
        self.subsampling_conv_channels = 64
        self.feat_in = 80
        self.pos_emb_max_len = 512
        self.xscaling = True
        self.use_bias = True
        self.classes = 76  # pieces; the head has one more output, the blank
        self.dropout = 0.1
        for k, v in kw.items():
            setattr(self, k, v)

    def as_dict(self):
        return {k: v for k, v in vars(self).items() if k != "dropout"}


def stage_length(lengths):
    # kernel 3, stride 2, padding 1
    return torch.div(lengths - 1, 2, rounding_mode="floor") + 1


def time_mask(lengths, t):
    return torch.arange(t, device=lengths.device)[None, :] < lengths[:, None]  # [B, T]


class Subsampling(nn.Module):
    def __init__(self, g: Geometry):
        super().__init__()
        c = g.subsampling_conv_channels
        self.stages = int(math.log2(g.subsampling_factor))
        self.conv0 = nn.Conv2d(1, c, 3, 2, 1)
        self.dw = nn.ModuleList([nn.Conv2d(c, c, 3, 2, 1, groups=c) for _ in range(self.stages - 1)])
        self.pw = nn.ModuleList([nn.Conv2d(c, c, 1) for _ in range(self.stages - 1)])
        f = g.feat_in
        for _ in range(self.stages):
            f = (f + 1) // 2
        self.out = nn.Linear(c * f, g.d_model)

    def forward(self, x, lengths):
        # x: [B, T, F] -> [B, 1, T, F]
        h = x[:, None]
        h = F.relu(self.conv0(h))
        lengths = stage_length(lengths)
        h = h * time_mask(lengths, h.shape[2])[:, None, :, None]
        for dw, pw in zip(self.dw, self.pw):
            h = F.relu(pw(dw(h)))
            lengths = stage_length(lengths)
            h = h * time_mask(lengths, h.shape[2])[:, None, :, None]
        b, c, t, f = h.shape
        h = h.transpose(1, 2).reshape(b, t, c * f)
        return self.out(h), lengths


def positional_table(d_model, t, device):
    """Rows for relative positions t-1 down to -(t-1): sin on even, cos on odd channels."""
    pos = torch.arange(t - 1, -t, -1, dtype=torch.float64, device=device)[:, None]
    i = torch.arange(0, d_model, 2, dtype=torch.float64, device=device)
    div = torch.exp(-i * math.log(10000.0) / d_model)
    pe = torch.zeros(2 * t - 1, d_model, dtype=torch.float64, device=device)
    pe[:, 0::2] = torch.sin(pos * div)
    pe[:, 1::2] = torch.cos(pos * div)
    return pe.float()


class FeedForward(nn.Module):
    def __init__(self, g):
        super().__init__()
        self.linear1 = nn.Linear(g.d_model, g.d_ff, bias=g.use_bias)
        self.linear2 = nn.Linear(g.d_ff, g.d_model, bias=g.use_bias)
        self.drop = nn.Dropout(g.dropout)

    def forward(self, x):
        return self.linear2(self.drop(F.silu(self.linear1(x))))


class RelPositionAttention(nn.Module):
    def __init__(self, g):
        super().__init__()
        d, h = g.d_model, g.n_heads
        self.h, self.dk = h, d // h
        self.linear_q = nn.Linear(d, d, bias=g.use_bias)
        self.linear_k = nn.Linear(d, d, bias=g.use_bias)
        self.linear_v = nn.Linear(d, d, bias=g.use_bias)
        self.linear_out = nn.Linear(d, d, bias=g.use_bias)
        self.linear_pos = nn.Linear(d, d, bias=False)
        self.pos_bias_u = nn.Parameter(torch.zeros(h, self.dk))
        self.pos_bias_v = nn.Parameter(torch.zeros(h, self.dk))
        nn.init.xavier_uniform_(self.pos_bias_u)
        nn.init.xavier_uniform_(self.pos_bias_v)
        self.drop = nn.Dropout(g.dropout)

    @staticmethod
    def rel_shift(x):
        # x: [B, H, T, 2T-1] -> out[i, j] = x[i, j - i + T - 1]
        b, h, t, p = x.shape
        x = F.pad(x, (1, 0))
        x = x.view(b, h, p + 1, t)[:, :, 1:].reshape(b, h, t, p)
        return x[..., :t]

    def forward(self, x, pos, visible):
        """visible: True where a query may attend a key, broadcast to [B, H, T, T]."""
        b, t, d = x.shape
        q = self.linear_q(x).view(b, t, self.h, self.dk).transpose(1, 2)
        k = self.linear_k(x).view(b, t, self.h, self.dk).transpose(1, 2)
        v = self.linear_v(x).view(b, t, self.h, self.dk).transpose(1, 2)
        p = self.linear_pos(pos).view(-1, self.h, self.dk).transpose(0, 1)  # [H, 2T-1, dk]
        ac = torch.matmul(q + self.pos_bias_u[None, :, None, :], k.transpose(-2, -1))
        bd = torch.matmul(q + self.pos_bias_v[None, :, None, :], p.transpose(-2, -1)[None])
        scores = (ac + self.rel_shift(bd)) / math.sqrt(self.dk)
        scores = scores.masked_fill(~visible, -1e9)
        probs = self.drop(torch.softmax(scores, dim=-1))
        ctx = torch.matmul(probs, v).transpose(1, 2).reshape(b, t, d)
        return self.linear_out(ctx)


class MaskedBatchNorm(nn.Module):
    """Batch norm over channels whose training statistics skip padded frames."""

    def __init__(self, d, momentum=0.1, eps=1e-5):
        super().__init__()
        self.weight = nn.Parameter(torch.ones(d))
        self.bias = nn.Parameter(torch.zeros(d))
        self.register_buffer("running_mean", torch.zeros(d))
        self.register_buffer("running_var", torch.ones(d))
        self.momentum, self.eps = momentum, eps

    def forward(self, x, mask):
        # x: [B, d, T]; mask: [B, T]
        if self.training:
            m = mask[:, None, :].to(x.dtype)
            n = m.sum().clamp(min=2.0)
            mean = (x * m).sum(dim=(0, 2)) / n
            var = (((x - mean[None, :, None]) ** 2) * m).sum(dim=(0, 2)) / n
            with torch.no_grad():
                self.running_mean.mul_(1 - self.momentum).add_(self.momentum * mean)
                self.running_var.mul_(1 - self.momentum).add_(self.momentum * var * n / (n - 1))
        else:
            mean, var = self.running_mean, self.running_var
        y = (x - mean[None, :, None]) / torch.sqrt(var[None, :, None] + self.eps)
        return y * self.weight[None, :, None] + self.bias[None, :, None]


class ConvModule(nn.Module):
    def __init__(self, g):
        super().__init__()
        d, k = g.d_model, g.conv_kernel_size
        self.pointwise_conv1 = nn.Conv1d(d, 2 * d, 1, bias=g.use_bias)
        self.depthwise_conv = nn.Conv1d(d, d, k, padding=(k - 1) // 2, groups=d, bias=g.use_bias)
        self.batch_norm = MaskedBatchNorm(d)
        self.pointwise_conv2 = nn.Conv1d(d, d, 1, bias=g.use_bias)

    def forward(self, x, mask):
        h = F.glu(self.pointwise_conv1(x.transpose(1, 2)), dim=1)  # [B, d, T]
        h = h * mask[:, None, :].to(h.dtype)
        h = self.depthwise_conv(h)
        h = F.silu(self.batch_norm(h, mask))
        return self.pointwise_conv2(h).transpose(1, 2)


class ConformerLayer(nn.Module):
    """One conformer layer around a convolution module of the recipe's kind (`conv`, a class, built in
    its place so that a fresh network draws its initial weights in the same order for every kind)."""

    def __init__(self, g, conv=ConvModule):
        super().__init__()
        d = g.d_model
        self.norm_feed_forward1 = nn.LayerNorm(d)
        self.feed_forward1 = FeedForward(g)
        self.norm_self_att = nn.LayerNorm(d)
        self.self_attn = RelPositionAttention(g)
        self.norm_conv = nn.LayerNorm(d)
        self.conv = conv(g)
        self.norm_feed_forward2 = nn.LayerNorm(d)
        self.feed_forward2 = FeedForward(g)
        self.norm_out = nn.LayerNorm(d)
        self.drop = nn.Dropout(g.dropout)

    def forward(self, x, pos, visible, frames=None):
        """visible: the attention's visibility (see RelPositionAttention); frames: [B, T] True on an
        utterance's own frames, for a convolution module that has to mask the padding after it."""
        x = x + 0.5 * self.drop(self.feed_forward1(self.norm_feed_forward1(x)))
        x = x + self.drop(self.self_attn(self.norm_self_att(x), pos, visible))
        h = self.norm_conv(x)
        x = x + self.drop(self.conv(h) if frames is None else self.conv(h, frames))
        x = x + 0.5 * self.drop(self.feed_forward2(self.norm_feed_forward2(x)))
        return self.norm_out(x)


class TinyCtc(nn.Module):
    def __init__(self, g: Geometry):
        super().__init__()
        self.g = g
        self.pre_encode = Subsampling(g)
        self.layers = nn.ModuleList([ConformerLayer(g) for _ in range(g.n_layers)])
        self.head = nn.Linear(g.d_model, g.classes + 1)

    def forward(self, feats, lengths):
        """feats [B, T, 80], lengths [B] -> log-probabilities [B, T', classes+1], lengths [B]."""
        x, lengths = self.pre_encode(feats, lengths)
        t = x.shape[1]
        if t > self.g.pos_emb_max_len:
            raise ValueError(f"{t} encoder frames exceed the positional table")
        if self.g.xscaling:
            x = x * math.sqrt(self.g.d_model)
        pos = positional_table(self.g.d_model, t, x.device)
        mask = time_mask(lengths, t)
        for layer in self.layers:
            x = layer(x, pos, mask[:, None, None, :], mask)
        return torch.log_softmax(self.head(x), dim=-1), lengths


def parameter_count(model):
    return sum(p.numel() for p in model.parameters())
