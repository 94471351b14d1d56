#!/usr/bin/env python3
"""Scores carver outputs against the AVI files planted on a volume (standard library only).

  score.py locate IMAGE TRUTH.json FILE...
      Finds where each planted FILE lies in IMAGE: the sector-aligned offset whose bytes are
      the whole file ("contiguous"), or only its head there ("head-only": fragmented or partly
      overwritten), or nowhere at a sector start ("not-at-sector-start"). Writes TRUTH.json.

  score.py score TRUTH.json OUTDIR RESULT.json [--tool T] [--volume V] [--seconds S]
      Reads every output file under OUTDIR (logs and reports excluded) and counts, per planted
      file: whole (the original is a prefix of an output), partial (an output begins with the
      original's first 64 KiB but none holds it whole), missed; and extra outputs (outputs whose
      start matches no planted file), bytes written.
"""

import argparse
import json
import os
import sys

SECTOR_BYTES = 512
HEAD_BYTES = 64 * 1024
KEY_BYTES = 4096
BLOCK_BYTES = 8 * 1024 * 1024
NOT_OUTPUTS = {"report.xml", "audit.txt", "photorec.log", "photorec.ses"}


def read_at(path, offset, length):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(length)


def same_bytes(path_a, offset_a, path_b, offset_b, length):
    """True when length bytes of path_a at offset_a equal those of path_b at offset_b."""
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        a.seek(offset_a)
        b.seek(offset_b)
        left = length
        while left > 0:
            step = min(BLOCK_BYTES, left)
            block_a = a.read(step)
            if len(block_a) != step or block_a != b.read(step):
                return False
            left -= step
    return True


def riff_sector_offsets(image):
    """Yields every sector-aligned offset of IMAGE that starts with "RIFF"."""
    overlap = 3
    with open(image, "rb") as f:
        base = 0
        carry = b""
        while True:
            block = f.read(BLOCK_BYTES)
            if not block:
                return
            data = carry + block
            start = base - len(carry)
            at = data.find(b"RIFF")
            while at >= 0:
                offset = start + at
                if offset % SECTOR_BYTES == 0:
                    yield offset
                at = data.find(b"RIFF", at + 1)
            carry = data[-overlap:]
            base += len(block)


def locate(image, truth_path, files):
    planted = []
    by_key = {}
    for path in files:
        size = os.path.getsize(path)
        entry = {"name": os.path.basename(path), "path": os.path.abspath(path), "bytes": size,
                 "state": "not-at-sector-start", "startByte": None}
        planted.append(entry)
        by_key.setdefault(read_at(path, 0, min(KEY_BYTES, size)), []).append(entry)
    image_bytes = os.path.getsize(image)
    for offset in riff_sector_offsets(image):
        for key, entries in by_key.items():
            if read_at(image, offset, len(key)) != key:
                continue
            for entry in entries:
                if entry["state"] == "contiguous":
                    continue
                whole = (offset + entry["bytes"] <= image_bytes and
                         same_bytes(entry["path"], 0, image, offset, entry["bytes"]))
                if whole:
                    entry["state"], entry["startByte"] = "contiguous", offset
                elif entry["state"] == "not-at-sector-start":
                    entry["state"], entry["startByte"] = "head-only", offset
    truth = {"image": os.path.abspath(image), "imageBytes": image_bytes, "files": planted}
    with open(truth_path, "w") as out:
        json.dump(truth, out, indent=1)
    for entry in planted:
        where = "" if entry["startByte"] is None else " at sector %d" % (entry["startByte"] // SECTOR_BYTES)
        print("locate: %-24s %11d bytes  %s%s" % (entry["name"], entry["bytes"], entry["state"], where))


def output_files(folder):
    found = []
    for root, _dirs, names in os.walk(folder):
        for name in names:
            if name in NOT_OUTPUTS or name.endswith(".log"):
                continue
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return sorted(found)


def score(truth_path, folder, result_path, tool, volume, seconds):
    with open(truth_path) as f:
        truth = json.load(f)
    planted = truth["files"]
    heads = {entry["name"]: read_at(entry["path"], 0, HEAD_BYTES) for entry in planted}
    state = {entry["name"]: "missed" for entry in planted}
    extras = []
    outputs = output_files(folder)
    bytes_written = 0
    for out in outputs:
        out_bytes = os.path.getsize(out)
        bytes_written += out_bytes
        out_head = read_at(out, 0, HEAD_BYTES)
        matched = False
        for entry in planted:
            head = heads[entry["name"]]
            common = min(len(out_head), len(head))
            if common == 0 or out_head[:common] != head[:common]:
                continue
            matched = True
            name = entry["name"]
            if out_bytes >= entry["bytes"] and same_bytes(entry["path"], 0, out, 0, entry["bytes"]):
                state[name] = "whole"
            elif common == len(head) and state[name] == "missed":
                state[name] = "partial"
        if not matched:
            extras.append({"output": os.path.relpath(out, folder), "bytes": out_bytes,
                           "head": out_head[:16].hex()})
    eligible = [e for e in planted if e["state"] == "contiguous"]
    result = {
        "tool": tool, "volume": volume, "seconds": seconds, "imageBytes": truth["imageBytes"],
        "planted": len(planted),
        "whole": sum(1 for s in state.values() if s == "whole"),
        "partial": sum(1 for s in state.values() if s == "partial"),
        "missed": sum(1 for s in state.values() if s == "missed"),
        "extra": len(extras), "outputs": len(outputs), "bytesWritten": bytes_written,
        "eligible": len(eligible),
        "eligibleWhole": sum(1 for e in eligible if state[e["name"]] == "whole"),
        "perFile": state, "extraOutputs": extras,
    }
    with open(result_path, "w") as out:
        json.dump(result, out, indent=1)
    print("score: %-8s %-8s planted %d whole %d partial %d missed %d extra %d (eligible %d, whole %d)" % (
        volume, tool, result["planted"], result["whole"], result["partial"], result["missed"],
        result["extra"], result["eligible"], result["eligibleWhole"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    locate_args = commands.add_parser("locate")
    locate_args.add_argument("image")
    locate_args.add_argument("truth")
    locate_args.add_argument("files", nargs="+")
    score_args = commands.add_parser("score")
    score_args.add_argument("truth")
    score_args.add_argument("folder")
    score_args.add_argument("result")
    score_args.add_argument("--tool", default="")
    score_args.add_argument("--volume", default="")
    score_args.add_argument("--seconds", type=float, default=None)
    args = parser.parse_args()
    if args.command == "locate":
        locate(args.image, args.truth, args.files)
    else:
        if not os.path.isdir(args.folder):
            sys.exit("score: no output folder %s" % args.folder)
        score(args.truth, args.folder, args.result, args.tool, args.volume, args.seconds)


if __name__ == "__main__":
    main()
