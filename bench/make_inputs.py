#!/usr/bin/env python3
"""Writes the two benchmark inputs of flogscan.

binaries: real PE files (DLLs) concatenated over and over up to a size, with NUL-terminated
FLog and DFLog texts written over it at random offsets, the way an executable carries them.
dense: texts back to back, every one a find, so the run is all progress lines.

Both are deterministic for a given seed and set of DLLs.

recache: drops a file's pages from the page cache and reads it back once, so that every
command meets the same cache pages, those of an ordinary sequential read (pages left over from
writing the file are mapped at a higher cost).
"""

import argparse
import os
import pathlib
import random
import sys

WORDS = ("Network", "Render", "Http", "Physics", "Audio", "Asset", "Teleport", "Script",
         "Memory", "Input", "Thread", "Cache", "Upload", "Replicator", "Chat", "Studio")


def text_for(rng: random.Random, index: int) -> bytes:
    """One NUL-terminated text with a marker, a flag-like name and a short message."""
    marker = b"[FLog::" if rng.random() < 0.6 else b"[DFLog::"
    name = rng.choice(WORDS) + rng.choice(WORDS) + str(index)
    message = " ".join(rng.choice(WORDS).lower() for _ in range(rng.randint(1, 6)))
    return marker + name.encode() + b"] " + message.encode() + b" %s\x00"


def make_binaries(out: pathlib.Path, dlls: list, size: int, texts: int, seed: int) -> None:
    rng = random.Random(seed)
    pieces = [p.read_bytes() for p in dlls]
    data = bytearray()
    while len(data) < size:
        for piece in pieces:
            data += piece
            if len(data) >= size:
                break
    del data[size:]
    # Offsets sorted and spread so that no text overwrites another.
    slot = size // texts
    for i in range(texts):
        text = text_for(rng, i)
        start = i * slot + rng.randrange(0, slot - len(text))
        data[start:start + len(text)] = text
    out.write_bytes(data)


def make_dense(out: pathlib.Path, texts: int, width: int, seed: int) -> None:
    rng = random.Random(seed)
    chunks = []
    for i in range(texts):
        text = text_for(rng, i)[:-1][: width - 1]
        chunks.append(text.ljust(width - 1, b".") + b"\x00")
    out.write_bytes(b"".join(chunks))


def recache(path: pathlib.Path) -> None:
    with open(path, "rb") as f:
        os.fsync(f.fileno())
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        while f.read(1 << 20):
            pass


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("kind", choices=("binaries", "dense", "recache"))
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--size", type=int, default=512 * 1024 * 1024, help="bytes (binaries)")
    parser.add_argument("--texts", type=int, default=20000)
    parser.add_argument("--width", type=int, default=40, help="bytes per text (dense)")
    parser.add_argument("--seed", type=int, default=4)
    parser.add_argument("dlls", nargs="*", type=pathlib.Path)
    args = parser.parse_intermixed_args()
    if args.kind == "recache":
        recache(args.out)
    elif args.kind == "binaries":
        if not args.dlls:
            print("no DLLs given", file=sys.stderr)
            return 2
        make_binaries(args.out, sorted(args.dlls), args.size, args.texts, args.seed)
    else:
        make_dense(args.out, args.texts, args.width, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
