"""Speech from espeak-ng (and, for the second data set, flite and festival), taken to 16 kHz mono 16-bit by
sox without dither (all deterministic)."""
import os
import subprocess
import tempfile

import numpy as np

from corpus import voice_name

SOX_TO_PCM = ["-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-"]


def commands(accent, variant, speed, pitch, gap, text):
    espeak = ["espeak-ng", "-v", voice_name(accent, variant), "-s", str(speed), "-p", str(pitch),
              "-g", str(gap), "--stdout", text]
    sox = ["sox", "-D", "-t", "wav", "-"] + SOX_TO_PCM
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


def voice_command(engine, name, rate, pitch, gap, wav):
    """The command that writes one utterance of the second set (its text on standard input) to `wav`."""
    if engine == "espeak-ng":
        return ["espeak-ng", "-v", name, "-s", str(rate), "-p", str(pitch), "-g", str(gap), "--stdin", "-w", wav]
    if engine == "flite":
        return ["flite", "-voice", name, "--setf", f"duration_stretch={rate / 100:.2f}",
                "--setf", f"int_f0_target_mean={pitch}", "-f", "/dev/stdin", "-o", wav]
    if engine == "festival":
        # text2wave's WAV on a pipe is not one sox reads, hence the file; the HTS voice ignores the stretch.
        return ["text2wave", "-eval", f"(voice_{name})", "-eval", f"(Parameter.set 'Duration_Stretch {rate / 100:.2f})",
                "-o", wav]
    raise ValueError(f"unknown synthesiser {engine!r}")


def synthesise_voice(engine, name, rate, pitch, gap, text) -> np.ndarray:
    """int16 samples at 16 kHz of one utterance of the second set."""
    with tempfile.TemporaryDirectory(prefix="voice-") as tmp:
        wav = os.path.join(tmp, "utterance.wav")
        subprocess.run(voice_command(engine, name, rate, pitch, gap, wav), input=text.encode(), check=True,
                       capture_output=True)
        raw = subprocess.run(["sox", "-D", wav] + SOX_TO_PCM, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").copy()
