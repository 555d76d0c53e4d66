"""The training draws both recipes take from the work directory's utterances: a batch of utterances of
similar length (from a window around a random place in the list sorted by length, so little is padding),
their word targets, and the padded feature batch.
"""
import json
import os

import numpy as np

FRAME_MULTIPLE = 64  # batches are padded to a multiple of this many frames, which bounds the workers' memory


class TrainingSet:
    """One data set of the work directory: `train` (the first voices) or `voices` (the second set)."""

    def __init__(self, work, pieces, stem="train"):
        self.piece_id = {p: i for i, p in enumerate(pieces)}
        with open(os.path.join(work, stem + ".json"), encoding="utf-8") as f:
            self.index = json.load(f)
        self.pcm = np.memmap(os.path.join(work, stem + ".pcm"), dtype="<i2", mode="r")
        self.by_length = sorted(range(len(self.index)), key=lambda i: self.index[i]["length"])

    def draw(self, rng, batch, at=None):
        """`batch` utterances of similar length: (samples as stored, word targets) each; `at` (0-1) is where
        in the length order they come from, so that two sets can give a batch of one length."""
        window = min(batch * 4, len(self.by_length))
        if at is None:
            centre = int(rng.integers(0, len(self.by_length)))
        else:
            centre = int(at * len(self.by_length))
        lo = max(0, min(centre - window // 2, len(self.by_length) - window))
        chosen = [self.by_length[lo + int(j)] for j in rng.choice(window, size=batch, replace=False)]
        out = []
        for i in chosen:
            item = self.index[i]
            words = [self.piece_id["\u2581" + w] for w in item["text"].split()]
            out.append((self.pcm[item["offset"]:item["offset"] + item["length"]], words))
        return out


def padded(mels):
    """Feature matrices [T_i, 80] -> one zero-padded batch [B, T, 80], T a multiple of FRAME_MULTIPLE."""
    t_max = max(m.shape[0] for m in mels)
    t_pad = (t_max + FRAME_MULTIPLE - 1) // FRAME_MULTIPLE * FRAME_MULTIPLE
    batch = np.zeros((len(mels), t_pad, mels[0].shape[1]), dtype=np.float32)
    for j, m in enumerate(mels):
        batch[j, :m.shape[0]] = m
    return batch
