#!/usr/bin/env python3
"""Turns the results of bench/compare-carvers into Markdown tables (standard library only).

  table.py RESULTS_DIR VOLUME...
Reads VOLUME.truth.json, VOLUME.times.tsv and VOLUME.TOOL.json for every volume and prints,
per volume, the score and speed of every tool, the state of every planted file per tool, and
one table of the targets. MB is 10^6 bytes, as dd counts.
"""

import json
import os
import sys

TOOLS = ["vantrel", "photorec", "foremost", "scalpel"]
PEERS = ["photorec", "foremost", "scalpel"]
MARKS = {"whole": "whole", "partial": "partial", "missed": "missed"}


def load(results, name):
    with open(os.path.join(results, name)) as f:
        return json.load(f)


def load_times(results, volume):
    times = {}
    with open(os.path.join(results, volume + ".times.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2:
                times[fields[0]] = (float(fields[1]), fields[2] if len(fields) > 2 else fields[1])
    return times


def mb(count):
    return "%.1f" % (count / 1e6)


def rate(image_bytes, seconds):
    return image_bytes / 1e6 / seconds if seconds > 0 else float("inf")


def where(entry):
    if entry["state"] == "contiguous":
        return "whole at sector %d" % (entry["startByte"] // 512)
    if entry["state"] == "head-only":
        return "head at sector %d, rest elsewhere" % (entry["startByte"] // 512)
    return "not at a sector start"


def volume_tables(results, volume, targets):
    truth = load(results, volume + ".truth.json")
    times = load_times(results, volume)
    scores = {tool: load(results, "%s.%s.json" % (volume, tool)) for tool in TOOLS
              if os.path.exists(os.path.join(results, "%s.%s.json" % (volume, tool)))}
    image_bytes = truth["imageBytes"]
    planted = truth["files"]
    eligible = [e for e in planted if e["state"] == "contiguous"]
    lines = ["### Volume `%s`" % volume, "",
             "Image %s MB; %d AVI file%s planted, %d of them whole and contiguous from a sector start." % (
                 mb(image_bytes), len(planted), "" if len(planted) == 1 else "s", len(eligible)), "",
             "| tool | whole | partial | missed | extra outputs | outputs | bytes written | seconds (best; all runs) | MB/s |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    if "dd" in times:
        best, runs = times["dd"]
        lines.append("| read limit: `dd bs=51200000` | | | | | | | %.3f; %s | %.0f |" % (
            best, runs, rate(image_bytes, best)))
    if "vantrel-scan" in times:
        best, runs = times["vantrel-scan"]
        lines.append("| `vantrel scan` (no files written) | | | | | | | %.3f; %s | %.0f |" % (
            best, runs, rate(image_bytes, best)))
    for tool in TOOLS:
        if tool not in scores:
            continue
        s = scores[tool]
        best, runs = times.get(tool, (s["seconds"], ""))
        label = "`vantrel recover`" if tool == "vantrel" else tool
        lines.append("| %s | %d | %d | %d | %d | %d | %s | %.3f; %s | %.0f |" % (
            label, s["whole"], s["partial"], s["missed"], s["extra"], s["outputs"], "{:,}".format(s["bytesWritten"]),
            best, runs, rate(image_bytes, best)))
    lines += ["", "| planted file | bytes | where it lies | " + " | ".join(TOOLS) + " |",
              "|---|---:|---|" + "---|" * len(TOOLS)]
    for entry in planted:
        cells = [MARKS.get(scores[t]["perFile"].get(entry["name"], ""), "") if t in scores else "" for t in TOOLS]
        lines.append("| %s | %s | %s | %s |" % (entry["name"], "{:,}".format(entry["bytes"]), where(entry),
                                                 " | ".join(cells)))
    lines.append("")

    if "vantrel" in scores:
        v = scores["vantrel"]
        missed = [e["name"] for e in eligible if v["perFile"].get(e["name"]) != "whole"]
        scan = times.get("vantrel-scan", (float("nan"), ""))[0]
        peer_best = min((times[p][0] for p in PEERS if p in times), default=float("nan"))
        read = times.get("dd", (float("nan"), ""))[0]
        recover = times.get("vantrel", (float("nan"), ""))[0]
        ratio = read / scan if scan > 0 else 0.0
        targets.append("| %s | %d of %d%s | %d | %.3f s vs %.3f s: %s | %.2f: %s | %.3f s vs %.3f s: %s |" % (
            volume, v["eligibleWhole"], v["eligible"], (" (not whole: %s)" % ", ".join(missed)) if missed else "",
            v["extra"], scan, peer_best, "met" if scan < peer_best else "missed",
            ratio, "met" if ratio >= 0.9 else "missed",
            recover, peer_best, "faster" if recover < peer_best else "slower"))
    return lines


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    results = sys.argv[1]
    targets = []
    out = []
    for volume in sys.argv[2:]:
        out += volume_tables(results, volume, targets)
    out += ["### Targets", "",
            "| volume | Vantrel whole of whole-and-contiguous files | Vantrel extra outputs | "
            "`vantrel scan` vs fastest peer | scan speed / read limit (target 0.9) | "
            "`vantrel recover` (scan and save) vs fastest peer, for reference |",
            "|---|---|---:|---|---|---|"] + targets + [""]
    print("\n".join(out))


if __name__ == "__main__":
    main()
