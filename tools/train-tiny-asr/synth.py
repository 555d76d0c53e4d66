"""Speech from espeak-ng, taken to 16 kHz mono 16-bit by sox without dither (both deterministic)."""
import subprocess

import numpy as np

from corpus import voice_name


def commands(accent, variant, speed, pitch, gap, text):
    espeak = ["espeak-ng", "-v", voice_name(accent, variant), "-s", str(speed), "-p", str(pitch),
              "-g", str(gap), "--stdout", text]
    sox = ["sox", "-D", "-t", "wav", "-", "-t", "raw", "-r", "16000", "-c", "1", "-b", "16",
           "-e", "signed-integer", "-"]
    return espeak, sox


def synthesise(accent, variant, speed, pitch, gap, text) -> np.ndarray:
    """int16 samples at 16 kHz."""
    espeak, sox = commands(accent, variant, speed, pitch, gap, text)
    wav = subprocess.run(espeak, check=True, capture_output=True).stdout
    raw = subprocess.run(sox, input=wav, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").copy()


def shell_command(accent, variant, speed, pitch, gap, text) -> str:
    espeak, sox = commands(accent, variant, speed, pitch, gap, text)
    quote = lambda a: "'" + a + "'" if " " in a or a == "" else a
    return " ".join(quote(a) for a in espeak) + " | " + " ".join(sox)
