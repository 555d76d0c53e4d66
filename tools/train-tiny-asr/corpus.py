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

# The second data set (`voices`): speakers the first one lacks, from two other synthesisers and from
# espeak-ng voices it leaves out. The held-out accent stays out of both.
FLITE_VOICES = {"kal": (75, 135), "kal16": (75, 135), "awb": (80, 140), "rms": (75, 130), "slt": (140, 230)}
FESTIVAL_VOICES = ["kal_diphone", "ked_diphone", "cmu_us_slt_arctic_hts"]
MORE_ACCENTS = TRAIN_ACCENTS + ["en-us-nyc"]
MORE_VARIANTS = ["m8", "Alex", "Alicia", "Andrea", "Andy", "Annie", "adam", "anika", "announcer", "aunty",
                 "belinda", "benjamin", "caleb", "david", "ed", "edward", "grandma", "grandpa", "iven", "john",
                 "klatt", "klatt2", "klatt3", "klatt4", "linda", "max", "michel", "norbert", "paul", "quincy",
                 "rob", "robert", "steph", "travis", "victor", "zac"]
# Shares of the three sources in the second set: flite, festival, espeak-ng.
VOICE_SOURCES = (("flite", 0.35), ("festival", 0.25), ("espeak-ng", 0.40))


def random_sentence(rng: random.Random) -> str:
    """Three to eight words; 40% are digit strings."""
    n = rng.randint(3, 8)
    pool = DIGITS if rng.random() < DIGIT_SHARE else WORDS
    return " ".join(rng.choice(pool) for _ in range(n))


def random_voice(rng: random.Random, accents):
    """Accent, variant, speed (words per minute), pitch and word gap (10 ms units) of one utterance."""
    return (rng.choice(accents), rng.choice(VARIANTS), rng.randint(130, 200), rng.randint(30, 70),
            rng.randint(0, 3))


def random_other_voice(rng: random.Random):
    """Synthesiser, voice, rate, pitch and word gap of one utterance of the second set. The rate is
    espeak-ng's words per minute, or flite's and festival's duration stretch in hundredths; the pitch is
    espeak-ng's 0-99 or flite's mean F0 in Hz (festival keeps its voices' own, 0)."""
    engine = rng.choices([e for e, _ in VOICE_SOURCES], weights=[w for _, w in VOICE_SOURCES])[0]
    if engine == "flite":
        name = rng.choice(sorted(FLITE_VOICES))
        lo, hi = FLITE_VOICES[name]
        return engine, name, rng.randint(75, 135), rng.randint(lo, hi), 0
    if engine == "festival":
        return engine, rng.choice(FESTIVAL_VOICES), rng.randint(75, 135), 0, 0
    # The new accent with the first set's variants, or any training accent with a new variant; a wider
    # spread of speed and pitch than the first set's.
    accent = rng.choice(MORE_ACCENTS)
    variants = MORE_VARIANTS if accent in TRAIN_ACCENTS else VARIANTS + MORE_VARIANTS
    return (engine, voice_name(accent, rng.choice(variants)), rng.randint(115, 220), rng.randint(15, 85),
            rng.randint(0, 4))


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
