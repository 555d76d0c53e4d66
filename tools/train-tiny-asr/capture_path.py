"""The application's capture path, reimplemented for training data: its sample-rate converter and its voice
segmenter, and the chain that takes a 16 kHz utterance through a 44.1 or 48 kHz device and back, with
the silence a capture holds around speech, low-level noise, and the padding the segmenter keeps.

A live capture never meets the application's converter: it records at 16 kHz and the sound server
converts from its device's rate (PulseAudio's default method, speex-float-1: libspeexdsp at quality 1,
both when a 16 kHz file plays to the device and when the device's monitor is recorded).
`SoundServerResampler` calls that library itself; the application's converter serves imported files.

`SincResampler` computes what Sources/VintraOffline/Capture/SincResampler.cpp computes: the same float
kernel table, the same linear interpolation, the same windows and the same cut at the input's ends,
summed in double and rounded to float at the end (only the order of the sums differs, so a sample can
differ in its last bit). `segment` cuts as Capture/VoiceSegmenter.cpp does with SegmenterConfig's
constants. Neither depends on the rest of the trainer, so any recipe can draw its data through them.
"""
import ctypes
import math

import numpy as np

SAMPLE_RATE = 16000
DEVICE_RATES = (44100, 48000)


# ---------------------------------------------------------------- the application's resampler
class SincResampler:
    RESOLUTION = 512
    GUARD_BAND = 0.95  # cut-off as a share of the lower Nyquist frequency

    def __init__(self, zero_crossings=16, kaiser_beta=8.0):
        self.zero_crossings = zero_crossings
        n = zero_crossings * self.RESOLUTION
        x = np.arange(n + 1, dtype=np.float64) / self.RESOLUTION
        r = x / zero_crossings
        window = np.array([_bessel_i0(kaiser_beta * math.sqrt(max(0.0, 1.0 - v * v))) for v in r])
        window /= _bessel_i0(kaiser_beta)
        with np.errstate(invalid="ignore", divide="ignore"):
            sinc = np.where(x == 0, 1.0, np.sin(np.pi * x) / (np.pi * x))
        table = np.zeros(n + 2, dtype=np.float32)
        table[:n + 1] = (sinc * window).astype(np.float32)
        self.table = table.astype(np.float64)  # float values, read as double as the C++ reads them
        self._cache = {}

    def kernel(self, x):
        pos = np.abs(x) * self.RESOLUTION
        i = pos.astype(np.int64)
        inside = i < len(self.table) - 1
        i = np.where(inside, i, 0)
        frac = pos - i
        value = self.table[i] + (self.table[i + 1] - self.table[i]) * frac
        return np.where(inside, value, 0.0)

    def resample(self, samples, from_rate, to_rate):
        """float32 samples at from_rate -> float32 samples at to_rate (input length * to / from, floored).

        An output sample's window depends only on the fractional part of its position on the input's
        time line, which repeats every to_rate / gcd outputs: the weights are computed once per phase.
        Input positions outside the signal weigh nothing, which is the C++'s cut at the ends."""
        x = np.asarray(samples, dtype=np.float32)
        if from_rate <= 0 or to_rate <= 0:
            raise ValueError("sample rates must be positive")
        if from_rate == to_rate:
            return x.copy()
        offsets, weights, cutoff = self._phases(from_rate, to_rate)
        out_count = len(x) * to_rate // from_rate
        if out_count == 0:
            return np.zeros(0, dtype=np.float32)
        period = to_rate // math.gcd(from_rate, to_rate)
        margin = -int(offsets.min()) + 1
        reach = int(offsets.max()) + 1
        xd = np.concatenate([np.zeros(margin), x.astype(np.float64), np.zeros(reach + 1)])
        j = np.arange(out_count, dtype=np.int64)
        whole = j * from_rate // to_rate
        phase = j % period
        out = np.empty(out_count, dtype=np.float32)
        block = 8192
        for b in range(0, out_count, block):
            idx = whole[b:b + block, None] + offsets[None, :] + margin
            w = weights[phase[b:b + block]]
            out[b:b + block] = ((xd[idx] * w).sum(axis=1) * cutoff).astype(np.float32)
        return out

    def _phases(self, from_rate, to_rate):
        """Input offsets (relative to the output's whole input position) and their weights per phase."""
        key = (from_rate, to_rate)
        if key in self._cache:
            return self._cache[key]
        cutoff = min(1.0, to_rate / from_rate) * self.GUARD_BAND
        half_width = self.zero_crossings / cutoff
        period = to_rate // math.gcd(from_rate, to_rate)
        lo = -int(math.ceil(half_width)) - 1
        offsets = np.arange(lo, -lo + 2, dtype=np.int64)
        weights = np.zeros((period, len(offsets)))
        for p in range(period):
            scaled = p * from_rate
            frac = (scaled % to_rate) / to_rate
            first = int(math.ceil(frac - half_width))
            last = int(math.floor(frac + half_width))
            inside = (offsets >= first) & (offsets <= last)
            weights[p] = np.where(inside, self.kernel((frac - offsets) * cutoff), 0.0)
        self._cache[key] = (offsets, weights, cutoff)
        return self._cache[key]


class SoundServerResampler:
    """The sound server's converter: libspeexdsp (which PulseAudio links) at PulseAudio's default quality,
    one stream per call, as a stream that starts and ends with the call. Its output lags its input by
    the filter's half length; the silence around an utterance covers that."""

    def __init__(self, quality=1):
        self.quality = quality
        lib = ctypes.CDLL("libspeexdsp.so.1")
        lib.speex_resampler_init.restype = ctypes.c_void_p
        lib.speex_resampler_init.argtypes = [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int)]
        lib.speex_resampler_process_float.restype = ctypes.c_int
        lib.speex_resampler_process_float.argtypes = [
            ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_uint32),
            ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_uint32)]
        lib.speex_resampler_destroy.argtypes = [ctypes.c_void_p]
        self._lib = lib

    def resample(self, samples, from_rate, to_rate):
        x = np.ascontiguousarray(samples, dtype=np.float32)
        if from_rate <= 0 or to_rate <= 0:
            raise ValueError("sample rates must be positive")
        if from_rate == to_rate:
            return x.copy()
        err = ctypes.c_int(0)
        state = self._lib.speex_resampler_init(1, from_rate, to_rate, self.quality, ctypes.byref(err))
        if not state or err.value != 0:
            raise RuntimeError(f"libspeexdsp: no resampler for {from_rate} -> {to_rate} Hz ({err.value})")
        try:
            out = np.zeros(len(x) * to_rate // from_rate + 64, dtype=np.float32)
            used, made = 0, 0
            f32 = ctypes.POINTER(ctypes.c_float)
            while used < len(x) and made < len(out):
                in_len = ctypes.c_uint32(len(x) - used)
                out_len = ctypes.c_uint32(len(out) - made)
                self._lib.speex_resampler_process_float(
                    state, 0, x[used:].ctypes.data_as(f32), ctypes.byref(in_len),
                    out[made:].ctypes.data_as(f32), ctypes.byref(out_len))
                if in_len.value == 0 and out_len.value == 0:
                    break
                used += in_len.value
                made += out_len.value
            return out[:made]
        finally:
            self._lib.speex_resampler_destroy(state)


def _bessel_i0(x):
    total, term = 1.0, 1.0
    q = x * x / 4
    for k in range(1, 64):
        term *= q / (float(k) * k)
        total += term
        if term < total * 1e-17:
            break
    return total


# ---------------------------------------------------------------- the application's segmenter
class SegmenterConfig:
    silence_threshold = 0.008      # a 20 ms frame is voiced when its RMS is at least this
    frame_samples = 320
    pre_roll_samples = 4800        # 300 ms kept before the onset
    hangover_samples = 11200       # 700 ms of unvoiced audio ends an utterance
    min_voiced_samples = 8000      # 0.5 s of voiced frames keeps an utterance
    max_utterance_samples = 480000  # 30 s cut


def segment(samples, config=SegmenterConfig):
    """The kept segments of a 16 kHz stream as (start, end) sample indices, as the application's
    segmenter cuts them at the end of a capture (finish() closes an open utterance with its partial
    frame)."""
    x = np.asarray(samples, dtype=np.float32)
    f = config.frame_samples
    whole = len(x) // f
    frames = x[:whole * f].astype(np.float64).reshape(whole, f)
    voiced = np.sqrt((frames ** 2).mean(axis=1)) >= config.silence_threshold if whole else np.zeros(0, bool)
    segments = []
    open_, start, voiced_count, unvoiced_run, pre_roll = False, 0, 0, 0, 0

    def close(end):
        if voiced_count >= config.min_voiced_samples:
            segments.append((start, end))

    for i in range(whole):
        frame_start = i * f
        if not open_:
            if voiced[i]:
                start = frame_start - pre_roll
                open_, voiced_count, unvoiced_run = True, 0, 0
            else:
                pre_roll = min(config.pre_roll_samples, pre_roll + f)
                continue
        if voiced[i]:
            voiced_count += f
            unvoiced_run = 0
        else:
            unvoiced_run += f
        end = frame_start + f
        if unvoiced_run >= config.hangover_samples:
            close(end)
            open_, pre_roll = False, 0
        elif end - start >= config.max_utterance_samples:
            close(end)
            open_, pre_roll = False, 0
            if voiced[i]:
                start = end
                open_, voiced_count, unvoiced_run = True, 0, 0
    if open_:
        close(len(x))
    return segments


# ---------------------------------------------------------------- the whole path
def through_device(x, rate, resampler, gain=1.0):
    """16 kHz float audio played on a device running at `rate` (16-bit samples) and captured back at
    16 kHz, both conversions by `resampler`: the application's (a file imported at the device's rate) or
    the sound server's (a live capture)."""
    up = resampler.resample(np.asarray(x, dtype=np.float32) * np.float32(gain), SAMPLE_RATE, rate)
    up = np.clip(np.round(up.astype(np.float64) * 32768.0), -32768, 32767) / 32768.0
    return resampler.resample(up.astype(np.float32), rate, SAMPLE_RATE)


def captured_segment(x, rng, resampler, noise_dbfs=(-90.0, -60.0), lead=(0.3, 1.5), tail=(0.8, 2.0),
                     rates=DEVICE_RATES):
    """An utterance (16 kHz float) as the application's recogniser receives it from a capture: silence
    before and after it, played through a 44.1 or 48 kHz device, white noise at a random level below
    the segmenter's threshold (none when noise_dbfs is None), then the span the segmenter keeps (its pre-roll and hangover included).
    When the segmenter splits the utterance, the span runs from the first segment's start to the last
    one's end; when it keeps nothing (speech too quiet), the whole capture is returned."""
    lead_n = int(rng.uniform(*lead) * SAMPLE_RATE)
    tail_n = int(rng.uniform(*tail) * SAMPLE_RATE)
    track = np.concatenate([np.zeros(lead_n), np.asarray(x, dtype=np.float64), np.zeros(tail_n)])
    rate = rates[int(rng.integers(len(rates)))]
    captured = through_device(track, rate, resampler, gain=rng.uniform(0.6, 1.0)).astype(np.float64)
    if noise_dbfs is not None:
        level = 10.0 ** (rng.uniform(*noise_dbfs) / 20.0)
        captured = captured + rng.standard_normal(len(captured)) * level
    spans = segment(captured)
    if not spans:
        return captured
    return captured[spans[0][0]:spans[-1][1]]
