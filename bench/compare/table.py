#!/usr/bin/env python3
"""Turns the results of bench/compare-carvers into Markdown tables (standard library only).

  table.py RESULTS_DIR VOLUME...
Reads VOLUME.truth.json, VOLUME.times.tsv (mode, tool, best, all runs, loads),
VOLUME.bytes-read.txt and VOLUME.TOOL.json for every volume and prints, per volume, the score
of every tool, its times cold and hot, the state of every planted file per tool, and one table
of the targets. MB is 10^6 bytes, as dd counts.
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
    """{(mode, tool): (best seconds, "all runs", "load averages")}; old files without a mode are hot."""
    times = {}
    with open(os.path.join(results, volume + ".times.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4 and fields[0] in ("cold", "hot"):
                times[(fields[0], fields[1])] = (float(fields[2]), fields[3], fields[4] if len(fields) > 4 else "")
            elif len(fields) >= 2:
                times[("hot", fields[0])] = (float(fields[1]), fields[2] if len(fields) > 2 else fields[1], "")
    return times


def bytes_read(results, volume):
    path = os.path.join(results, volume + ".bytes-read.txt")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        text = f.read().strip()
    return int(text) if text.isdigit() else None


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
    modes = [m for m in ("cold", "hot") if any(k[0] == m for k in times)]
    scores = {tool: load(results, "%s.%s.json" % (volume, tool)) for tool in TOOLS
              if os.path.exists(os.path.join(results, "%s.%s.json" % (volume, tool)))}
    image_bytes = truth["imageBytes"]
    planted = truth["files"]
    eligible = [e for e in planted if e["state"] == "contiguous"]
    read = bytes_read(results, volume)
    lines = ["### Volume `%s`" % volume, "",
             "Image %s MB; %d AVI file%s planted, %d of them whole and contiguous from a sector start." % (
                 mb(image_bytes), len(planted), "" if len(planted) == 1 else "s", len(eligible)), ""]
    if read is not None:
        lines += ["`vantrel recover` read %s bytes from the image (the reader's own count): %.4f bytes per byte "
                  "of volume." % ("{:,}".format(read), read / image_bytes), ""]
    lines += ["| tool | whole | partial | missed | extra outputs | outputs | bytes written |",
              "|---|---:|---:|---:|---:|---:|---:|"]
    for tool in TOOLS:
        if tool not in scores:
            continue
        s = scores[tool]
        label = "`vantrel recover`" if tool == "vantrel" else tool
        lines.append("| %s | %d | %d | %d | %d | %d | %s |" % (
            label, s["whole"], s["partial"], s["missed"], s["extra"], s["outputs"], "{:,}".format(s["bytesWritten"])))
    lines += ["", "Seconds until the files are on disk (the tool, then sync); best of the runs, all runs, "
              "the one-minute load average at the end of each run.", "",
              "| tool | mode | best s | MB/s | all runs (s) | load |", "|---|---|---:|---:|---|---|"]
    labels = [("dd", "read limit: `dd bs=51200000`"), ("pread-loop", "ceiling: 1 MiB `pread` loop"),
              ("vantrel-scan", "`vantrel scan` (no files written)"), ("vantrel", "`vantrel recover`"),
              ("photorec", "photorec"), ("foremost", "foremost"), ("scalpel", "scalpel")]
    for tool, label in labels:
        for mode in modes:
            if (mode, tool) not in times:
                continue
            best, runs, loads = times[(mode, tool)]
            lines.append("| %s | %s | %.3f | %.0f | %s | %s |" % (label, mode, best, rate(image_bytes, best), runs, loads))
    lines += ["", "| planted file | bytes | where it lies | " + " | ".join(TOOLS) + " |",
              "|---|---:|---|" + "---|" * len(TOOLS)]
    for entry in planted:
        cells = [MARKS.get(scores[t]["perFile"].get(entry["name"], ""), "") if t in scores else "" for t in TOOLS]
        lines.append("| %s | %s | %s | %s |" % (entry["name"], "{:,}".format(entry["bytes"]), where(entry),
                                                 " | ".join(cells)))
    lines.append("")

    def best(mode, tool):
        return times.get((mode, tool), (float("nan"),))[0]

    v = scores.get("vantrel")
    missed = [e["name"] for e in eligible if v and v["perFile"].get(e["name"]) != "whole"]
    found = "%d of %d%s" % (v["eligibleWhole"], v["eligible"], (" (not whole: %s)" % ", ".join(missed)) if missed else "") if v else ""
    per_byte = "%.4f: %s" % (read / image_bytes, "met" if read / image_bytes <= 1.10 else "missed") if read else "not measured"
    for mode in modes:
        peers = [(best(mode, p), p) for p in PEERS if (mode, p) in times]
        peer_best, peer = min(peers) if peers else (float("nan"), "")
        recover = best(mode, "vantrel")
        scan = best(mode, "vantrel-scan")
        dd = best(mode, "dd")
        loop = best(mode, "pread-loop")
        scan_dd = dd / scan if scan > 0 else float("nan")
        scan_loop = loop / scan if scan > 0 else float("nan")
        targets.append("| %s | %s | %s | %.3f s vs %.3f s (%s): %s | %.2f%s | %.2f%s | %s | %s |" % (
            volume, mode, found, recover, peer_best, peer, "faster" if recover < peer_best else "slower",
            scan_dd, (": met" if scan_dd >= 0.9 else ": missed") if mode == "cold" else "",
            scan_loop, (": met" if scan_loop >= 0.9 else ": missed") if mode == "hot" else "",
            per_byte, v["extra"] if v else ""))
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
            "| volume | mode | Vantrel whole of whole-and-contiguous files | `vantrel recover` vs fastest peer "
            "(target: faster) | scan speed / dd (target 0.9 cold) | scan speed / pread loop (target 0.9 hot) | "
            "recover's bytes read per byte (target 1.10) | Vantrel extra outputs |",
            "|---|---|---|---|---:|---:|---|---:|"] + targets + [""]
    print("\n".join(out))


if __name__ == "__main__":
    main()
