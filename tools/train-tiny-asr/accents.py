"""The third data set's accent vowels: a fixed table of the ways English accents realise four diphthongs,
and the rewriting of a sentence so that some of its words are spoken, in espeak-ng's phoneme input, with the
realisations one utterance draws.

English accents differ most in these vowels, and a voice of an accent training never met says them in a way
no training voice does; the table gives the model that variety over the whole vocabulary, on the training
accents' own voices (their phoneme tables still colour every realisation).
"""
import re
import subprocess

# Lexical set -> (the pattern of its vowel in `espeak-ng -x` output, the realisations an utterance draws
# from, as espeak-ng phoneme mnemonics; a sequence of two is spoken as a glide).
REALISATIONS = {
    "PRICE": (r"aI2?(?!@)", ["VI", "0I", "OI", "A:", "a:"]),   # [ʌɪ] [ɒɪ] [ɔɪ] [ɑː] [aː]
    "FACE": (r"eI", ["EI", "e:", "E:", "aI", "VI"]),          # [ɛɪ] [eː] [ɛː] [aɪ] [ʌɪ]
    "GOAT": (r"oU", ["o:", "O:", "0U", "EU", "VU"]),          # [oː] [ɔː] [ɒʊ] [ɛʊ] [ʌʊ]
    "MOUTH": (r"aU", ["a:", "EU", "VU", "u:"]),               # [aː] [ɛʊ] [ʌʊ] [ʉː]
}
SETS = sorted(REALISATIONS)
WORD_SHARE = 0.5  # of the words of an utterance that have one of the vowels, those spoken with the drawn ones


def word_phonemes(accent, words):
    """{word: espeak-ng's phoneme mnemonics for it alone in `accent`}; refuses a word it cannot spell."""
    out = {}
    for w in words:
        got = subprocess.run(["espeak-ng", "-v", accent, "-q", "-x", w], check=True, capture_output=True,
                             text=True).stdout.strip()
        if not got or " " in got:
            raise SystemExit(f"accents: espeak-ng gives no single phoneme word for {w!r} in {accent}: {got!r}")
        out[w] = got
    return out


def draw_realisations(rng):
    """One utterance's accent: a realisation of each lexical set."""
    return {s: rng.choice(REALISATIONS[s][1]) for s in SETS}


# All four vowels in one pattern, so that each is replaced once (FACE drawn as PRICE's [aɪ] stays so).
_ANY_VOWEL = re.compile("|".join(f"(?P<{s}>{REALISATIONS[s][0]})" for s in SETS))


def rewrite_word(phonemes, drawn):
    """The word's phonemes with every vowel of a set replaced by the drawn realisation; None when the word
    has none of the vowels."""
    if not _ANY_VOWEL.search(phonemes):
        return None
    return _ANY_VOWEL.sub(lambda m: drawn[m.lastgroup], phonemes)


def spoken_text(words, phonemes, drawn, rng):
    """What espeak-ng is given for one utterance: each word with one of the vowels is, with probability
    WORD_SHARE, its rewritten phonemes in [[...]]; every other word stays as text."""
    out = []
    for w in words:
        changed = rewrite_word(phonemes[w], drawn)
        out.append(f"[[{changed}]]" if changed is not None and rng.random() < WORD_SHARE else w)
    return " ".join(out)
