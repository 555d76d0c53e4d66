"""Log-mel features computed the way the speech library computes them from the model file's keys.

80 mel bands of a 512-point FFT over 25 ms windows every 10 ms, pre-emphasis 0.97, zero padding of half
an FFT on both sides ("center"), a symmetric Hann window centred in the FFT frame, log with a 2^-24 guard,
then per-band normalisation over the valid frames (unbiased variance, 1e-5 added to the deviation). The
last frame, which reaches past the samples, is zeroed. The filterbank is the one the model file carries.
"""
import numpy as np

SAMPLE_RATE = 16000
N_FFT = 512
N_MELS = 80
WINDOW = 400
HOP = 160
PREEMPH = 0.97
LOG_GUARD = 2.0 ** -24
# The three window keys the model file states explicitly; the library follows the same values.
STFT_CENTER_WINDOW = True
HANN_PERIODIC = False
MASK_INVALID_FRAMES = False


def mel_filterbank(sample_rate=SAMPLE_RATE, n_fft=N_FFT, features=N_MELS) -> np.ndarray:
    """[features, n_fft/2+1] triangles on the 2595*log10 mel scale, as the model file stores them."""
    bins = n_fft // 2 + 1
    hz_to_mel = lambda hz: 2595.0 * np.log10(1.0 + hz / 700.0)
    mel_to_hz = lambda mel: 700.0 * (10.0 ** (mel / 2595.0) - 1.0)
    top = hz_to_mel(sample_rate / 2.0)
    edges = np.array([mel_to_hz(top * m / (features + 1)) for m in range(features + 2)])
    hz = np.arange(bins, dtype=np.float64) * sample_rate / n_fft
    fb = np.zeros((features, bins), dtype=np.float64)
    for m in range(features):
        up = (hz - edges[m]) / (edges[m + 1] - edges[m])
        down = (edges[m + 2] - hz) / (edges[m + 2] - edges[m + 1])
        fb[m] = np.maximum(0.0, np.minimum(up, down))
    return fb.astype(np.float32)


_FB = mel_filterbank().astype(np.float64)
_n = np.arange(WINDOW, dtype=np.float64)
_WIN = 0.5 * (1.0 - np.cos(2.0 * np.pi * _n / (WINDOW if HANN_PERIODIC else WINDOW - 1)))
_OFFSET = (N_FFT - WINDOW) // 2 if STFT_CENTER_WINDOW else 0


def warped_filterbank(alpha: float) -> np.ndarray:
    """The filterbank read at vocal-tract-length-warped frequencies: a bin at f Hz counts as alpha * f up
    to a knee at 4.8 kHz * min(1, alpha) / alpha, then on a straight line to the Nyquist frequency, which
    stays put. As if the speaker's formants were alpha times higher or lower."""
    bins = N_FFT // 2 + 1
    nyquist = SAMPLE_RATE / 2.0
    hz = np.arange(bins, dtype=np.float64) * SAMPLE_RATE / N_FFT
    knee = 4800.0 * min(1.0, alpha) / alpha
    warped = np.where(hz <= knee, alpha * hz,
                      nyquist - (nyquist - alpha * knee) * (nyquist - hz) / (nyquist - knee))
    # Each warped bin takes the filter weights of the frequency it now stands for (linear between bins).
    position = warped * N_FFT / SAMPLE_RATE
    lo = np.clip(np.floor(position).astype(int), 0, bins - 1)
    hi = np.clip(lo + 1, 0, bins - 1)
    frac = position - lo
    return _FB[:, lo] * (1.0 - frac) + _FB[:, hi] * frac


def _log_mel_frames(x: np.ndarray, fb=None) -> np.ndarray:
    """[frames, 80] float64 log-mel of the centred frames, unnormalised."""
    n = len(x)
    pre = x.copy()
    if n > 1:
        pre[1:] = x[1:] - PREEMPH * x[:-1]
    half = N_FFT // 2
    padded = np.concatenate([np.zeros(half), pre, np.zeros(half)])
    frames = (len(padded) - N_FFT) // HOP + 1
    starts = np.arange(frames) * HOP + _OFFSET
    windowed = padded[starts[:, None] + np.arange(WINDOW)[None, :]] * _WIN[None, :]
    buffer = np.zeros((frames, N_FFT))
    buffer[:, _OFFSET:_OFFSET + WINDOW] = windowed
    spectrum = np.fft.rfft(buffer, axis=1)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    return np.log(power @ (_FB if fb is None else fb).T + LOG_GUARD)


def log_mel(samples: np.ndarray) -> np.ndarray:
    """float samples in [-1, 1] -> [frames, 80] float32 normalised log-mel features."""
    x = np.asarray(samples, dtype=np.float64)
    n = len(x)
    mel = _log_mel_frames(x)
    valid = n // HOP
    usable = min(mel.shape[0], valid)
    out = np.zeros_like(mel)
    if usable > 0:
        mean = mel[:usable].mean(axis=0)
        var = mel[:usable].var(axis=0, ddof=1) if usable >= 2 else np.zeros(N_MELS)
        out[:usable] = (mel[:usable] - mean) / (np.sqrt(var) + 1e-5)
    return out.astype(np.float32)


def pcm_to_float(pcm: np.ndarray) -> np.ndarray:
    return pcm.astype(np.float32) / 32768.0


def stream_log_mel(samples: np.ndarray, warp: float = 1.0) -> np.ndarray:
    """What the library's streaming front end gives for the samples: unnormalised log-mel frames, one for
    every centred frame whose padded window (n_fft/2 after its centre) the samples reach. A `warp` other
    than 1 (training only) reads them through `warped_filterbank`."""
    x = np.asarray(samples, dtype=np.float64)
    complete = (len(x) - N_FFT // 2) // HOP + 1 if len(x) >= N_FFT // 2 else 0
    fb = None if warp == 1.0 else warped_filterbank(warp)
    return _log_mel_frames(x, fb)[:complete].astype(np.float32)
