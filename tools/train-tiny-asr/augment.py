"""What the trainer does to an utterance before its features: the first stages' voice warping, silence and
noise, the capture path of the application (capture_path.py), and SpecAugment on the features.

A recipe is the share of each condition; any recipe of this trainer (CTC now, others later) draws its
utterances through `draw` with its own shares.
"""
import math

import numpy as np

import capture_path
import features


class Recipe:
    """Shares of the conditions an utterance is drawn in.

    silence: with this probability, up to 1 s of digital silence before and 2 s after (the second stage).
    capture: with this probability, the utterance goes through the application's capture path instead
             (a 44.1 or 48 kHz device and back, low-level noise, the segmenter's pre-roll and hangover);
             otherwise the silence and noise above apply.
    server: of the capture-path draws, the share converted by the sound server (a live capture); the
            rest by the application's resampler (an imported file).
    """

    def __init__(self, silence=0.0, capture=0.0, server=0.0):
        self.silence = silence
        self.capture = capture
        self.server = server


_RESAMPLER = capture_path.SincResampler()
_SERVER = capture_path.SoundServerResampler()


def warp(x, rng):
    """Voice warping: with probability 0.8, resampling by 0.9-1.1 (linear interpolation)."""
    if rng.random() < 0.8:
        factor = rng.uniform(0.9, 1.1)
        x = np.interp(np.arange(0.0, len(x) - 1, factor), np.arange(len(x)), x)
    return x


def surround_and_noise(x, rng, silence):
    """With probability `silence`, up to 1 s of digital silence before and 2 s after; then clean,
    dithered or white noise at 20-40 dB SNR, a third each."""
    if rng.random() < silence:
        lead = int(rng.uniform(0.0, 1.0) * features.SAMPLE_RATE)
        tail = int(rng.uniform(0.0, 2.0) * features.SAMPLE_RATE)
        x = np.concatenate([np.zeros(lead), x, np.zeros(tail)])
    kind = rng.integers(3)
    if kind == 1:
        x = x + (rng.random(len(x)) - rng.random(len(x))) / 32768.0
    elif kind == 2:
        power = np.mean(x ** 2) + 1e-12
        snr = rng.uniform(20.0, 40.0)
        x = x + rng.standard_normal(len(x)) * math.sqrt(power / 10 ** (snr / 10))
    return x


def captured(x, rng, server):
    """The utterance as a capture hands it to the recogniser, converted by the sound server with
    probability `server`, otherwise by the application's resampler; a quarter of the draws have no
    noise at all (a digital source such as a null sink), the rest white noise at -90 to -60 dBFS."""
    resampler = _SERVER if server > 0 and rng.random() < server else _RESAMPLER
    noise = None if rng.random() < 0.25 else (-90.0, -60.0)
    return capture_path.captured_segment(x, rng, resampler, noise_dbfs=noise, lead=(0.35, 1.0),
                                         tail=(0.75, 1.2))


def draw(pcm16, rng, recipe):
    """16 kHz int16 samples -> float64 samples of one training draw."""
    x = warp(features.pcm_to_float(pcm16).astype(np.float64), rng)
    # No draw for a recipe without the capture path, so the first stages' draws stay as they were.
    if recipe.capture > 0 and rng.random() < recipe.capture:
        return captured(x, rng, recipe.server)
    return surround_and_noise(x, rng, recipe.silence)


def spec_augment(mel, rng):
    """Two frequency masks of up to 15 bands and two time masks of up to 20 frames (a tenth of the
    utterance at most)."""
    t = mel.shape[0]
    for _ in range(2):
        w = rng.integers(0, 16)
        f0 = rng.integers(0, 80 - w + 1)
        mel[:, f0:f0 + w] = 0.0
    for _ in range(2):
        w = rng.integers(0, max(1, min(20, t // 10)) + 1)
        t0 = rng.integers(0, max(1, t - w))
        mel[t0:t0 + w] = 0.0
    return mel
