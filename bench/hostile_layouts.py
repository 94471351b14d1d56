#!/usr/bin/env python3
"""Writes images with a RIFF header in every sector, laid out to make the scan's walks work
as hard as they can, and an image of random bytes of the same size to compare with.

Usage: hostile_layouts.py LAYOUT SIZE_MIB OUTPUT
Layouts (each sector s holds the same pattern unless said otherwise):
  random          random bytes
  avix-junk       "RIFF" size "AVIX", then "JUNK" 504: every chunk chains to the next sector's
                  JUNK, so every hit's top-level walk runs to the volume's end
  avi-junk        the same with form "AVI " (a first part, which also follows continuations)
  avi-avix        "RIFF" size "AVI ", "JUNK" whose end lands on the next sector's "RIFF"
                  header, which a first part follows as a continuation part
  odd-pad         "RIFF" size "AVI ", "JUNK" 503 (odd): the next id stands past the pad byte,
                  which chains into the next sector
  stride-3        "JUNK" chains skip to the sector three further on
  stride-far      "JUNK" chains skip 1,000 sectors, past the piece the scan holds: the walks of
                  the first 1,000 hits each step through the whole volume, a read per step
  jump-far        "JUNK" whose chunk ends at byte 12 of a pseudo-random later sector anywhere
                  up to the volume's end, whose own "JUNK" jumps on the same way: most hits
                  cost a read far ahead before their walk meets an earlier one
  movi-unwritten  "LIST" size 0 "movi" whose content is a JUNK chain to the volume's end
  movi-same-end   "LIST" "movi" of a written size that ends at one byte near the volume's
                  end for every hit; the content chains through every later sector
  movi-own-end    the same, each list ending at a different place (all on the chain)
  movi-chain      "RIFF" size "AVI ", then "LIST" 504 "movi" holding one "00dc" frame: every
                  top-level chunk is a movi list that ends where the next sector's begins, so
                  every hit's file holds every later list
  hdrl-chain      the same with "hdrl" lists
  hdrl-wide       "LIST" "hdrl" of 64 KiB at every sector, whose content is empty chunks
                  through the next 128 sectors ("RIFF" of size 16 steps on to them): every
                  hit's header list, read whole for the video's facts, costs 64 KiB
  movi-tiles      "LIST" "movi" 64 sectors long at every sector, whose content is chunks of
                  16 bytes chaining through every sector: the verdict walks pass thirty chunk
                  headers a sector, with sixty-four lists ending along the way at any time
  accepted        one accepted hit per sector: "RIFF" "AVI " "LIST" 8 "JUNK" 3000, then an id
                  that ends the walk (1,048,573 entries in a 512 MiB image)
"""
import os
import struct
import sys

SECTOR = 512


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def sector_pattern(layout, s, sectors):
    total = sectors * SECTOR
    if layout == "avix-junk":
        return b"RIFF" + le32(504) + b"AVIX" + b"JUNK" + le32(504)
    if layout == "avi-junk":
        return b"RIFF" + le32(504) + b"AVI " + b"JUNK" + le32(504)
    if layout == "avi-avix":
        # JUNK at 12, its end at 512 + 0: the next sector's "RIFF" header is its next id.
        return b"RIFF" + le32(504) + b"AVI " + b"JUNK" + le32(492)
    if layout == "odd-pad":
        # 12 + 8 + 503 = 523, pad to 524 = next sector's byte 12.
        return b"RIFF" + le32(504) + b"AVI " + b"JUNK" + le32(503)
    if layout == "stride-3":
        return b"RIFF" + le32(504) + b"AVI " + b"JUNK" + le32(3 * SECTOR - 8)
    if layout == "stride-far":
        return b"RIFF" + le32(504) + b"AVI " + b"JUNK" + le32(1000 * SECTOR - 8)
    if layout == "jump-far":
        # JUNK at 12, its data from 20: ending at byte 12 of sector t takes t * 512 - 8 bytes
        # from sector s. Past the last sector the walk reads nothing and ends.
        target = s + 1 + (s * 2654435761) % max(sectors - s, 1)
        return b"RIFF" + le32(504) + b"AVI " + b"JUNK" + le32((target - s) * SECTOR - 8)
    if layout == "movi-unwritten":
        return b"RIFF" + le32(504) + b"AVI " + b"LIST" + le32(0) + b"movi" + b"JUNK" + le32(504)
    if layout in ("movi-same-end", "movi-own-end"):
        # List at byte 12, content from 24; JUNK chunks chain from byte 24 of one sector to
        # byte 24 of the next. The list ends on the chain: at a sector's byte 24.
        list_byte = s * SECTOR + 12
        if layout == "movi-same-end":
            end = (sectors - 2) * SECTOR + 24
        else:
            end = min(sectors - 2, s + 1 + (s * 7919) % 4096) * SECTOR + 24
        size = max(end - (list_byte + 8), 4)
        return b"RIFF" + le32(504) + b"AVI " + b"LIST" + le32(size) + b"movi" + b"JUNK" + le32(504)
    if layout == "movi-chain":
        return b"RIFF" + le32(504) + b"AVI " + b"LIST" + le32(504) + b"movi" + b"00dc" + le32(492)
    if layout == "hdrl-chain":
        return b"RIFF" + le32(504) + b"AVI " + b"LIST" + le32(504) + b"hdrl"
    if layout == "hdrl-wide":
        # The list at 12 ends 12 + 8 + 65548 = 128 sectors + 32 on: on the tiles, which the
        # walk steps through (so that the hit is accepted) to the next "RIFF".
        head = b"RIFF" + le32(16) + b"AVI " + b"LIST" + le32(65548) + b"hdrl" + b"JUNK" + le32(0)
        return head + (b"JUNK" + le32(8) + b"\0" * 8) * ((SECTOR - len(head)) // 16)
    if layout == "movi-tiles":
        # Content from 24: chunks of 16 bytes, the last (at 488) of 40 bytes, ending at byte 24
        # of the next sector, past its header. The list ends at byte 12 of sector s + 64, where
        # the next top-level chunk is that sector's list.
        head = b"RIFF" + le32(504) + b"AVI " + b"LIST" + le32(64 * SECTOR - 8) + b"movi"
        return head + (b"00dc" + le32(8) + b"\0" * 8) * ((488 - len(head)) // 16) + b"00dc" + le32(40)
    if layout == "accepted":
        return b"RIFF" + le32(504) + b"AVI " + b"LIST" + le32(8) + b"hdrlxxxx" + b"JUNK" + le32(3000)
    raise SystemExit("unknown layout " + layout)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    layout, size_mib, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sectors = size_mib * 2048
    with open(output, "wb") as out:
        if layout == "random":
            left = sectors * SECTOR
            while left > 0:
                piece = min(left, 1 << 24)
                out.write(os.urandom(piece))
                left -= piece
            return
        batch = bytearray()
        filler = b"\x11" * SECTOR
        for s in range(sectors):
            pattern = sector_pattern(layout, s, sectors)
            batch += pattern + filler[len(pattern):]
            if len(batch) >= 1 << 24:
                out.write(batch)
                batch = bytearray()
        out.write(batch)


if __name__ == "__main__":
    main()
