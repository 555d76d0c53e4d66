"""The words the tiny model knows, the sentences it is trained on and the voices that speak them."""
import random

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
WORDS = DIGITS + [
    "red", "green", "blue", "yellow", "black", "white", "orange", "purple",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
    "start", "stop", "open", "close", "next", "back", "left", "right", "up", "down",
    "lecture", "question", "answer", "student", "teacher", "page", "chapter", "slide",
    "example", "number", "today", "please",
]
assert len(WORDS) == 47 and len(set(WORDS)) == 47

# Six accents for training; the seventh is held out for evaluation.
TRAIN_ACCENTS = ["en-gb", "en-us", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-029"]
HELD_OUT_ACCENT = "en-gb-x-gbcwmd"
# Thirteen voice variants ("" is the accent's own voice).
VARIANTS = ["", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "f1", "f2", "f3", "f4", "f5"]
HELD_OUT_VARIANTS = ["m3", "f2", "m6", "f4"]

DIGIT_SHARE = 0.4


def random_sentence(rng: random.Random) -> str:
    """Three to eight words; 40% are digit strings."""
    n = rng.randint(3, 8)
    pool = DIGITS if rng.random() < DIGIT_SHARE else WORDS
    return " ".join(rng.choice(pool) for _ in range(n))


def random_voice(rng: random.Random, accents):
    """Accent, variant, speed (words per minute), pitch and word gap (10 ms units) of one utterance."""
    return (rng.choice(accents), rng.choice(VARIANTS), rng.randint(130, 200), rng.randint(30, 70),
            rng.randint(0, 3))


def voice_name(accent: str, variant: str) -> str:
    return accent + ("+" + variant if variant else "")


def read_held_out(path: str):
    """Lines "variant<TAB>speed<TAB>pitch<TAB>gap<TAB>text" of the held-out list."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            variant, speed, pitch, gap, text = line.split("\t")
            rows.append({"accent": HELD_OUT_ACCENT, "variant": variant, "speed": int(speed),
                         "pitch": int(pitch), "gap": int(gap), "text": text})
    return rows


def write_held_out(path: str, count: int, seed: int):
    """Generates the held-out list once; training never uses a sentence on it."""
    rng = random.Random(seed)
    seen = set()
    rows = []
    while len(rows) < count:
        text = random_sentence(rng)
        if text in seen:
            continue
        seen.add(text)
        variant = HELD_OUT_VARIANTS[len(rows) % len(HELD_OUT_VARIANTS)]
        rows.append((variant, rng.randint(140, 190), rng.randint(35, 65), rng.randint(0, 2), text))
    with open(path, "w", encoding="utf-8") as f:
        f.write("# variant\tspeed\tpitch\tgap\ttext (accent " + HELD_OUT_ACCENT + "; never in training)\n")
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")


def tokenizer_text(count: int, seed: int):
    """Sentences over the vocabulary for spm_train: every word becomes one piece."""
    rng = random.Random(seed)
    return [" ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 8))) for _ in range(count)]
