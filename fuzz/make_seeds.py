#!/usr/bin/env python3
"""Writes the seed corpus and the dictionaries of the fuzz targets into a build folder.

    make_seeds.py OUTPUT_FOLDER

OUTPUT_FOLDER/seeds/<target>/ gets one file per seed and OUTPUT_FOLDER/dicts/<target>.dict
the tokens a target's format is made of. Each seed starts with the control bytes its target
reads first (see the comment at the top of each *Fuzzer.cpp). Nothing here is random: the
same seeds every run.
"""

import os
import struct
import sys
import zlib

SECTOR = 512


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def u64(v):
    return struct.pack("<Q", v)


# ---- AVI layouts for the chunk walk -----------------------------------------------------

def chunk(fourcc, data, pad=True):
    out = fourcc + u32(len(data)) + data
    if pad and len(data) % 2:
        out += b"\0"
    return out


def riff(form, body):
    return b"RIFF" + u32(len(form) + len(body)) + form + body


def stream_list(kind, handler, fmt):
    strh = chunk(b"strh", kind + handler + bytes(48))
    strf = chunk(b"strf", fmt)
    return chunk(b"LIST", b"strl" + strh + strf)


def avi(frames=6, frame_bytes=700, odd=False, with_junk=True, with_index=True, avix_parts=0):
    avih = chunk(b"avih", u32(40000) + u32(0) + u32(0) + u32(0x10) + u32(frames) + u32(0) + u32(1) +
                 u32(0) + u32(320) + u32(240) + bytes(16))
    bitmap = u32(40) + u32(320) + u32(240) + u16(1) + u16(24) + b"MJPG" + u32(320 * 240 * 3) + bytes(16)
    wave = u16(1) + u16(2) + u32(44100) + u32(176400) + u16(4) + u16(16)
    hdrl = chunk(b"LIST", b"hdrl" + avih + stream_list(b"vids", b"MJPG", bitmap) + stream_list(b"auds", bytes(4), wave))
    movi_body = b"movi"
    index = b""
    for i in range(frames):
        size = frame_bytes + (1 if odd and i % 2 == 0 else 0)
        frame = b"\xff\xd8" + bytes([i & 0xFF]) * (size - 4) + b"\xff\xd9"
        index += b"00dc" + u32(0x10) + u32(len(movi_body)) + u32(len(frame))
        movi_body += chunk(b"00dc", frame)
    body = hdrl
    if with_junk:
        body += chunk(b"JUNK", bytes(1000 if not odd else 1001))
    body += chunk(b"LIST", movi_body)
    if with_index:
        body += chunk(b"idx1", index)
    out = riff(b"AVI ", body)
    for part in range(avix_parts):
        out += riff(b"AVIX", chunk(b"LIST", b"movi" + chunk(b"00dc", bytes([part]) * 900)))
    return out


def chunk_walk_seeds():
    def seed(total_choice, source_choice, volume):
        return bytes([total_choice, source_choice]) + volume

    plain = avi()
    seeds = {
        "avi-total-unknown": seed(0, 0, plain),
        "avi-cut-at-volume-end": seed(2 + 3, 2, plain),
        "avi-start-beyond-2-32": seed(0, 4, plain + bytes(600)),
        "avi-empty-past-input": seed(0, 1, plain),
        "avi-odd-sizes-padded": seed(0, 0, avi(odd=True)),
        "avi-odd-size-no-pad": seed(0, 0, riff(b"AVI ", chunk(b"LIST", bytes(301), pad=False) +
                                                chunk(b"LIST", bytes(700)) + chunk(b"idx1", bytes(64)))),
        "avi-with-avix-parts": seed(0, 6, avi(avix_parts=2)),
        "avi-no-index": seed(0, 0, avi(with_junk=False, with_index=False)),
        # The first chunk ends so that the next id straddles the end of sector 0.
        "avi-id-across-sectors": seed(0, 0, riff(b"AVI ", chunk(b"LIST", bytes(SECTOR - 2 - 12 - 8)) +
                                                 chunk(b"LIST", bytes(2000)) + chunk(b"idx1", bytes(32)))),
        "avi-size-above-2-gib": seed(130 + 5, 0, riff(b"AVI ", chunk(b"LIST", bytes(100)) +
                                                       b"LIST" + u32(0x90000000) + bytes(64))),
        "riff-wave-not-walked": seed(0, 0, riff(b"WAVE", chunk(b"fmt ", bytes(16)) + chunk(b"data", bytes(400)))),
        # Recordings never closed: movi lists of size 0xFFFFFFFF and 0, measured by their content.
        "movi-size-unwritten": seed(0, 0, riff(b"AVI ", chunk(b"LIST", b"hdrl" + bytes(96)) +
                                               b"LIST" + u32(0xFFFFFFFF) + b"movi" +
                                               (chunk(b"00dc", bytes(301)) + chunk(b"01wb", bytes(40))) * 20 +
                                               chunk(b"idx1", bytes(32)))),
        "movi-size-zero-to-volume-end": seed(2 + 20, 1, riff(b"AVI ", chunk(b"LIST", b"hdrl" + bytes(96)) +
                                                             b"LIST" + u32(0) + b"movi" +
                                                             chunk(b"00db", bytes(1000)) * 12)),
        "avix-hit-not-following-parts": seed(0, 0, riff(b"AVIX", chunk(b"LIST", bytes(400))) +
                                         riff(b"AVIX", chunk(b"LIST", bytes(400)))),
    }
    tokens = [b"RIFF", b"AVI ", b"AVIX", b"LIST", b"JUNK", b"idx1", b"movi", b"hdrl", b"\x08\x00\x00\x00",
              b"\xff\xff\xff\xff", b"\x00\x00\x00\x80"]
    return seeds, tokens


# ---- Whole scans of chained layouts ---------------------------------------------------------

def chained_walks_seeds():
    def seed(piece_choice, end_choice, volume):
        return bytes([piece_choice, end_choice]) + volume

    def every_sector(pattern, sectors=96):
        return (pattern + b"\x11" * (SECTOR - len(pattern))) * sectors

    header = b"RIFF" + u32(504)
    sectors = 96
    same_end = b"".join(
        (header + b"AVI " + b"LIST" + u32(max(4, (sectors - 2) * SECTOR + 24 - (s * SECTOR + 12 + 8))) + b"movi" +
         b"JUNK" + u32(504)).ljust(SECTOR, b"\x11") for s in range(sectors))
    seeds = {
        "avix-junk-chain": seed(0, 0, every_sector(header + b"AVIX" + b"JUNK" + u32(504))),
        "avi-junk-chain": seed(3, 1, every_sector(header + b"AVI " + b"JUNK" + u32(504))),
        "odd-size-pad-chain": seed(0, 0, every_sector(header + b"AVI " + b"JUNK" + u32(503))),
        "movi-unwritten-chain": seed(7, 0, every_sector(header + b"AVI " + b"LIST" + u32(0) + b"movi" +
                                                        b"JUNK" + u32(504))),
        "movi-same-end-chain": seed(1, 0, same_end),
        "recordings": seed(2, 0, bytes(3 * SECTOR) + avi() + bytes(SECTOR - len(avi()) % SECTOR) + avi(odd=True)),
    }
    tokens = [b"RIFF", b"AVI ", b"AVIX", b"LIST", b"JUNK", b"idx1", b"movi", b"hdrl", b"00dc", b"01wb",
              b"\xf8\x01\x00\x00", b"\xf7\x01\x00\x00", b"\xff\xff\xff\xff"]
    return seeds, tokens


# ---- Drives for the partition decoding -----------------------------------------------------

def mbr_entry(status, ptype, first, count):
    return bytes([status, 0, 0, 0, ptype, 0, 0, 0]) + u32(first) + u32(count)


def boot_record(entries):
    table = b"".join(entries) + bytes(16 * (4 - len(entries)))
    return bytes(446) + table + b"\x55\xaa"


def image(sector_count, placed):
    data = bytearray(sector_count * SECTOR)
    for sector, content in placed.items():
        data[sector * SECTOR:sector * SECTOR + len(content)] = content
    return bytes(data)


def mbr_with_chain():
    # Primary at 1 (4 sectors), extended at 8 (40 sectors) holding three logical partitions,
    # each EBR's link relative to the extended partition's start.
    ext_first, ext_count = 8, 40
    placed = {0: boot_record([mbr_entry(0x80, 0x07, 1, 4), mbr_entry(0, 0x0F, ext_first, ext_count),
                              mbr_entry(0, 0x83, 50, 6)])}
    records = [0, 10, 22]
    for i, rel in enumerate(records):
        entries = [mbr_entry(0, 0x07, 1, 8)]
        if i + 1 < len(records):
            entries.append(mbr_entry(0, 0x05, records[i + 1], 10))
        placed[ext_first + rel] = boot_record(entries)
    return image(56, placed)


def gpt_image(sector_count=100, break_primary=False):
    entry_count, entry_bytes = 128, 128
    array_sectors = entry_count * entry_bytes // SECTOR
    linux_type = bytes.fromhex("af3dc60f838472478e793d69d8477de4")
    basic_type = bytes.fromhex("a2a0d0ebe5b9334487c068b6b72699c7")
    entries = bytearray(entry_count * entry_bytes)
    for slot, (ptype, first, last) in enumerate([(basic_type, 34, 45), (linux_type, 46, sector_count - 34)]):
        e = ptype + bytes([slot + 1] * 16) + u64(first) + u64(last) + u64(0) + "part".encode("utf-16-le")
        entries[slot * entry_bytes:slot * entry_bytes + len(e)] = e
    entries = bytes(entries)

    def header(my_lba, other_lba, entries_lba):
        h = bytearray(b"EFI PART" + u32(0x10000) + u32(92) + u32(0) + u32(0) + u64(my_lba) + u64(other_lba) +
                      u64(34) + u64(sector_count - 34) + bytes(range(16)) + u64(entries_lba) + u32(entry_count) +
                      u32(entry_bytes) + u32(zlib.crc32(entries)))
        h[16:20] = u32(zlib.crc32(bytes(h[:92])))
        return bytes(h)

    last = sector_count - 1
    placed = {0: boot_record([mbr_entry(0, 0xEE, 1, min(last, 0xFFFFFFFF))]),
              1: header(1, last, 2), 2: entries,
              last - array_sectors: entries, last: header(last, 1, last - array_sectors)}
    if break_primary:
        placed[1] = b"EFI PART" + bytes(8)
    return image(sector_count, placed)


def fat32_boot_sector():
    bpb = (b"\xeb\x58\x90" + b"MSDOS5.0" + u16(512) + bytes([8]) + u16(32) + bytes([2]) + u16(0) + u16(0) +
           bytes([0xF8]) + u16(0) + u16(63) + u16(255) + u32(0) + u32(1 << 20) + u32(1024) + u16(0) + u16(0) +
           u32(2) + u16(1) + u16(6) + bytes(12) + bytes([0x80, 0, 0x29]) + u32(0x1234) + b"NO NAME    " + b"FAT32   ")
    return bpb + bytes(510 - len(bpb)) + b"\x55\xaa"


def partition_table_seeds():
    # Control byte 0: drive length = payload length, sectors past it fail.
    seeds = {
        "mbr-extended-chain": b"\x00" + mbr_with_chain(),
        "mbr-chain-zeros-past-image": b"\x05" + u32(100) + mbr_with_chain(),
        "mbr-drive-shorter-than-table": b"\x03\x14" + mbr_with_chain(),
        "gpt": b"\x00" + gpt_image(),
        "gpt-backup-header-only": b"\x00" + gpt_image(break_primary=True),
        "gpt-huge-drive-length": b"\x02" + u64(1 << 44) + gpt_image(),
        "fat32-boot-sector": b"\x00" + fat32_boot_sector() + bytes(SECTOR),
        "no-signature": b"\x00" + bytes(2 * SECTOR),
    }
    tokens = [b"\x55\xaa", b"EFI PART", b"\xee", b"\x0f", b"\x05", b"\x85", b"\x07", b"\x83", b"\x80",
              b"NTFS    ", b"EXFAT   ", b"FAT32   ", b"\x53\xef", b"\x00\x00\x01\x00", b"\x5c\x00\x00\x00",
              b"\x80\x00\x00\x00"]
    return seeds, tokens


def layout_walk_seeds():
    # Ordinal byte (ordinal + 2), mode byte, odd-length byte, then the drive.
    def seed(ordinal, mode, drive):
        return bytes([ordinal + 2, mode, 100]) + drive

    # Types 07, 0F, 00, 00 with entry-1 counts of 1, so the records lie at 64, 128 and 192.
    chain = {0: boot_record([mbr_entry(0x80, 0x07, 63, 1), mbr_entry(0, 0x0F, 64, 400)])}
    for record, count in ((64, 1), (128, 1), (192, 7)):
        chain[record] = boot_record([mbr_entry(0, 0x07, 63, count), mbr_entry(0, 0x05, record + 64, 64)])
    chain_image = image(200, chain)
    primaries = image(1, {0: boot_record([mbr_entry(0x80, 0x07, 63, 1000), mbr_entry(0, 0x07, 1063, 2000),
                                          mbr_entry(0, 0x07, 3063, 3000), mbr_entry(0, 0x0F, 6063, 4000)])})
    with_third = image(200, {**chain, 0: boot_record([mbr_entry(0x80, 0x07, 63, 1), mbr_entry(0, 0x0F, 64, 400),
                                                        mbr_entry(0, 0x07, 500, 77)])})
    seeds = {f"chain-ordinal-{k}": seed(k, 0, chain_image) for k in range(1, 6)}
    seeds.update({
        "chain-folded-ordinal-9": seed(9, 2, chain_image[:65 * SECTOR]),
        "chain-empty-past-input-ordinal-5": seed(5, 1, chain_image[:130 * SECTOR]),
        "primaries-ordinal-4-extended": seed(4, 0, primaries),
        "primaries-ordinal-3": seed(3, 0, primaries),
        "third-entry-overrides-walk": seed(3, 0, with_third),
        "letter-a-ordinal-minus-1": seed(-1, 0, primaries),
    })
    tokens = [b"\x0f", b"\x00", b"\x07", b"\x55\xaa", b"\x3f\x00\x00\x00", b"\xff\xff\xff\xff"]
    return seeds, tokens


# ---- Texts --------------------------------------------------------------------------------

def hex_text_seeds():
    def seed(from_base, to_base, number, text):
        return bytes([from_base + 1, to_base + 1]) + struct.pack("<q", number) + text.encode("utf-8")

    seeds = {
        "ff-16-to-10": seed(16, 10, 0, "FF"),
        "00ff-16-to-2": seed(16, 2, 4294967296, "00FF"),
        "lower-16-to-16": seed(16, 16, 4294966784, "ff"),
        "invalid-digit": seed(16, 10, -1, "1G"),
        "beyond-64-bits": seed(16, 10, (1 << 63) - 1, "FFFFFFFFFFFFFFFFFFFF"),
        "full-width": seed(16, 36, 512, "ＦＦａ０"),
        "little-endian-field": seed(16, 10, 81920, "80A15600"),
        "top-value": seed(16, 8, 0, "FFFFFFFF"),
        "signed-limit": seed(16, 10, -(1 << 63), "7FFFFFFF"),
        "base-36": seed(36, 2, 55555555555, "ZZ9ZZ"),
        "empty-text": seed(2, 36, 0, ""),
        "invalid-base": seed(1, 37, 0, "10"),
        "odd-digit-count": seed(16, 10, 0, "ABC"),
    }
    tokens = [b"\xef\xbc\x90", b"\xef\xbc\xa1", b"\xef\xbd\x81", b"\xef\xbc", b"\xef\xbd", b"FF", b"ff", b"7F",
              b"80", b"0", b"Z"]
    return seeds, tokens


def device_path_seeds():
    texts = ["\\\\.\\C:", "\\\\.\\z:", "\\\\.\\PhysicalDrive0", "\\\\.\\physicaldrive17",
             "\\\\.\\PHYSICALDRIVE2147483647", "\\\\.\\PhysicalDrive2147483648", "\\\\.\\PhysicalDrive-1",
             "\\\\.\\PhysicalDrive01", "D:", "d:\\", "\\\\?\\C:", "C:\\Windows"]
    seeds = {f"path-{i}": t.encode("utf-8") for i, t in enumerate(texts)}
    tokens = [b"\\\\.\\", b"PhysicalDrive", b"physicaldrive", b":", b"\\", b"2147483647", b"0"]
    return seeds, tokens


def playable_copy_seeds():
    # Byte 0: the part limit (below 128: one part; else a few hundred bytes, so parts).
    files = {
        "complete": avi(),
        "odd-sizes": avi(odd=True),
        "no-index": avi(with_index=False),
        "continuations": avi(frames=3, avix_parts=2),
        "unwritten-sizes": avi(with_junk=False, with_index=False).replace(b"RIFF" + avi(with_junk=False, with_index=False)[4:8], b"RIFF\xff\xff\xff\xff", 1),
    }
    files["cut-in-a-frame"] = avi()[:-900]
    seeds = {}
    for name, data in files.items():
        seeds[name] = b"\x00" + data
        seeds[name + "-parts"] = b"\x90" + data
    tokens = [b"RIFF", b"AVI ", b"AVIX", b"LIST", b"hdrl", b"strl", b"strh", b"strf", b"avih", b"movi", b"idx1",
              b"indx", b"ix00", b"odml", b"dmlh", b"JUNK", b"rec ", b"00dc", b"01wb", b"vids", b"auds", b"MJPG",
              b"XVID", b"H264", b"\x00\x00\x01\xb6", b"\x00\x00\x00\x01\x65", b"\xff\xff\xff\xff"]
    return seeds, tokens


TARGETS = {
    "chunk_walk": chunk_walk_seeds,
    "chained_walks": chained_walks_seeds,
    "partition_table": partition_table_seeds,
    "layout_walk": layout_walk_seeds,
    "hex_text": hex_text_seeds,
    "device_path": device_path_seeds,
    "playable_copy": playable_copy_seeds,
}


def dict_line(token):
    return '"' + "".join(f"\\x{b:02x}" for b in token) + '"\n'


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTPUT_FOLDER")
    out = sys.argv[1]
    for target, make in TARGETS.items():
        seeds, tokens = make()
        folder = os.path.join(out, "seeds", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(out, "dicts"), exist_ok=True)
        with open(os.path.join(out, "dicts", target + ".dict"), "w") as f:
            f.writelines(dict_line(t) for t in tokens)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
