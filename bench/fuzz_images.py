#!/usr/bin/env python3
"""Writes scan images from the chunk-walk fuzz seeds: each seed's volume (the seed without the
control bytes its fuzz target reads first), then variants of it with chunk sizes and ids
changed at pseudo-random places, and the files of fuzz/regressions as they are.

Usage: fuzz_images.py OUTPUT_FOLDER [VARIANTS_PER_SEED]

Nothing here is random from run to run: the same images every time.
"""
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fuzz"))
import make_seeds  # noqa: E402

# Sizes and ids the walk rules treat apart: below 8, odd, the size never written, past 2 GiB.
SIZES = [0, 1, 7, 8, 9, 503, 504, 505, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]
IDS = [b"RIFF", b"AVI ", b"AVIX", b"LIST", b"JUNK", b"idx1", b"movi", b"hdrl", b"00dc", b"01wb", b"strl"]


def variant(volume, rng):
    data = bytearray(volume)
    for _ in range(rng.randint(1, 6)):
        at = rng.randrange(0, max(1, len(data) - 4))
        choice = rng.random()
        if choice < 0.45:
            data[at:at + 4] = struct.pack("<I", rng.choice(SIZES))
        elif choice < 0.85:
            data[at:at + 4] = rng.choice(IDS)
        else:
            data[at] = rng.randrange(256)
    return bytes(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    variants = int(sys.argv[2]) if len(sys.argv) == 3 else 12
    os.makedirs(out, exist_ok=True)
    volumes = {}
    for target, (seeds, _) in (("chunk_walk", make_seeds.chunk_walk_seeds()),
                               ("chained_walks", make_seeds.chained_walks_seeds())):
        for name, seed in seeds.items():
            # Three sectors of zeros first: hits in sectors 0 to 2 are never accepted.
            volumes["%s-%s" % (target, name)] = bytes(3 * make_seeds.SECTOR) + seed[2:]
    rng = random.Random(20270102)
    for name, volume in sorted(volumes.items()):
        with open(os.path.join(out, name + ".img"), "wb") as f:
            f.write(volume)
        for n in range(variants):
            with open(os.path.join(out, "%s-v%02d.img" % (name, n)), "wb") as f:
                f.write(variant(volume, rng))
    regressions = os.path.join(HERE, "..", "fuzz", "regressions")
    for folder, _, files in os.walk(regressions):
        for file in sorted(files):
            with open(os.path.join(folder, file), "rb") as f:
                data = f.read()
            target = os.path.basename(folder)
            with open(os.path.join(out, "regression-%s-%s.img" % (target, file)), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
