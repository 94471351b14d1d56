#!/usr/bin/env python3
"""Lists the top-level RIFF parts of an AVI file ("AVI " then OpenDML "AVIX" parts).

  riff_parts.py FILE [--min-avix N]
Prints one line per part (offset, form type, size). With --min-avix, exits 1 when the file has
fewer than N "AVIX" parts, or when its parts do not cover it exactly.
"""

import argparse
import os
import struct
import sys


def parts(path):
    size = os.path.getsize(path)
    found = []
    with open(path, "rb") as f:
        offset = 0
        while offset + 12 <= size:
            f.seek(offset)
            header = f.read(12)
            if header[:4] != b"RIFF":
                break
            part_bytes = struct.unpack("<I", header[4:8])[0]
            found.append((offset, header[8:12].decode("latin-1"), part_bytes))
            offset += 8 + part_bytes + (part_bytes & 1)
    return found, offset, size


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--min-avix", type=int, default=None)
    args = parser.parse_args()
    found, end, size = parts(args.file)
    for offset, form, part_bytes in found:
        print("riff-parts: %s at byte %d, %d bytes" % (form, offset, part_bytes + 8))
    avix = sum(1 for _o, form, _b in found if form == "AVIX")
    print("riff-parts: %d AVIX part(s); parts end at byte %d of %d" % (avix, end, size))
    if args.min_avix is not None and (avix < args.min_avix or end != size):
        sys.exit(1)


if __name__ == "__main__":
    main()
