#!/usr/bin/env python3
"""Builds a raw image with AVI files at chosen places and random filler around them.

  plant.py raw IMAGE MANIFEST.json FILE...
      The files in the order given, placed by the plan below (cycled when there are more
      files): sector 3 (the first sector a carver that skips the boot area may use), back to
      back, after random gaps, across the boundary of two 100,000-sector chunks, at a chunk's
      first sector, one at an offset that is not a sector start, one split in two fragments,
      and the last one ending the image (only its last sector's slack follows it).
  plant.py big IMAGE MANIFEST.json FILE
      8 MiB of random filler, the file at the next sector start, then 4 MiB of filler.

Filler comes from a seeded generator, so the same files give the same image.
"""

import argparse
import json
import os
import random

SECTOR_BYTES = 512
CHUNK_SECTORS = 100_000
MIB = 1024 * 1024
COPY_BYTES = 8 * MIB


class ImageWriter:
    def __init__(self, path, seed):
        self.out = open(path, "wb")
        self.random = random.Random(seed)
        self.position = 0
        self.placed = []

    def filler(self, length):
        while length > 0:
            step = min(COPY_BYTES, length)
            self.out.write(self.random.randbytes(step))
            self.position += step
            length -= step

    def to_sector_start(self):
        self.filler(-self.position % SECTOR_BYTES)

    def to_sector(self, sector):
        """Filler up to the start of SECTOR, or to the next sector start when already past it."""
        self.to_sector_start()
        target = sector * SECTOR_BYTES
        if self.position < target:
            self.filler(target - self.position)

    def copy(self, path, first_byte=0, length=None):
        size = os.path.getsize(path)
        length = size - first_byte if length is None else length
        with open(path, "rb") as src:
            src.seek(first_byte)
            left = length
            while left > 0:
                block = src.read(min(COPY_BYTES, left))
                self.out.write(block)
                self.position += len(block)
                left -= len(block)

    def record(self, path, start_byte, kind):
        self.placed.append({"name": os.path.basename(path), "bytes": os.path.getsize(path),
                            "startByte": start_byte, "startSector": start_byte / SECTOR_BYTES,
                            "placement": kind})

    def close(self):
        self.out.close()


def place(writer, path, kind):
    size = os.path.getsize(path)
    if kind == "sector-3":
        writer.to_sector(3)
    elif kind == "back-to-back":
        writer.to_sector_start()
    elif kind == "gap":
        writer.filler(writer.random.randrange(1, 4) * MIB + writer.random.randrange(SECTOR_BYTES))
        writer.to_sector_start()
    elif kind == "last-sector-of-chunk":
        writer.filler(MIB)
        writer.to_sector_start()
        sector = writer.position // SECTOR_BYTES
        writer.to_sector(-(-(sector + 1) // CHUNK_SECTORS) * CHUNK_SECTORS - 1)
    elif kind == "chunk-start":
        writer.filler(MIB)
        writer.to_sector_start()
        sector = writer.position // SECTOR_BYTES
        writer.to_sector(-(-sector // CHUNK_SECTORS) * CHUNK_SECTORS)
    elif kind == "not-at-sector-start":
        writer.filler(2 * MIB)
        writer.to_sector_start()
        writer.filler(100)
    elif kind == "fragmented":
        writer.filler(MIB)
        writer.to_sector_start()
        start = writer.position
        first_part = (size // 2) // 4096 * 4096
        writer.copy(path, 0, first_part)
        writer.filler(2 * MIB)
        writer.copy(path, first_part)
        writer.record(path, start, kind)
        return
    else:
        raise ValueError(kind)
    writer.record(path, writer.position, kind)
    writer.copy(path)


PLAN = ["sector-3", "back-to-back", "gap", "not-at-sector-start", "gap", "fragmented",
        "last-sector-of-chunk", "chunk-start", "back-to-back", "gap"]


def plant_raw(image, files, seed):
    writer = ImageWriter(image, seed)
    for index, path in enumerate(files):
        kind = PLAN[index % len(PLAN)]
        if index == len(files) - 1 and index > 0:
            kind = "gap"
        place(writer, path, kind)
    writer.to_sector_start()
    writer.close()
    return writer.placed


def plant_big(image, path, seed):
    writer = ImageWriter(image, seed)
    writer.filler(8 * MIB)
    writer.to_sector_start()
    writer.record(path, writer.position, "gap")
    writer.copy(path)
    writer.to_sector_start()
    writer.filler(4 * MIB)
    writer.close()
    return writer.placed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("layout", choices=["raw", "big"])
    parser.add_argument("image")
    parser.add_argument("manifest")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--seed", type=int, default=20240607)
    args = parser.parse_args()
    if args.layout == "raw":
        placed = plant_raw(args.image, args.files, args.seed)
    else:
        if len(args.files) != 1:
            parser.error("big takes one file")
        placed = plant_big(args.image, args.files[0], args.seed)
    with open(args.manifest, "w") as out:
        json.dump({"image": os.path.basename(args.image), "imageBytes": os.path.getsize(args.image),
                   "files": placed}, out, indent=1)
    for entry in placed:
        print("plant: %-24s %11d bytes at byte %d (%s)" % (entry["name"], entry["bytes"], entry["startByte"],
                                                          entry["placement"]))


if __name__ == "__main__":
    main()
