#!/usr/bin/env python3
"""flogscan on a sparse file of more than 4 GiB.

The file is mostly holes (NUL bytes, which are characters of the scan text) with a few
written pieces: high bytes before everything, so that positions and offsets differ by a
known amount; markers that straddle and follow the 2 GiB and 4 GiB offsets; an entry of
more than 16 MiB with a marker nested inside it; and an unterminated marker at the very
end. The console lines and the whole report must be exactly what the rules give.

Usage: large_input.py [--emulator RUNNER] FLOGSCAN (RUNNER runs a cross-built program, such
as Wine for the Windows build). Exits 77 (skipped) when the machine lacks the memory or
the disk, or its file system cannot hold a sparse file.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# The percentage of the progress lines comes from the end-to-end harness that every suite
# shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "e2e"))
from harness import percent  # noqa: E402

SKIP = 77
GiB = 1 << 30
MiB = 1 << 20

FLOG = b"[FLog::"
DFLOG = b"[DFLog::"


def long_entry_body():
    # Over 16 MiB of text with a high byte every 4 KiB (left out of the entry) and a DFLog
    # marker in the middle, which is found again at its own position.
    unit = bytes(range(0x20, 0x5B)) + bytes(range(0x5C, 0x7F))  # printable, no '['
    body = bytearray((unit * (17 * MiB // len(unit) + 1))[: 17 * MiB])
    body[::4096] = b"\x80" * len(body[::4096])
    middle = len(body) // 2
    body[middle : middle + 13] = b"[DFLog::inner"
    return bytes(body)


def pieces():
    """The written pieces as (file offset, bytes), in order; everything else is a hole. Some
    are placed by file offset, some by scan-text position (the offset less the high bytes
    before it), so that both cross the 2 GiB and 4 GiB marks."""
    layout = []
    high = 0

    def at_offset(offset, data):
        nonlocal high
        layout.append((offset, data))
        high += sum(1 for b in data if b >= 0x80)

    def at_position(position, data):
        at_offset(position + high, data)

    at_offset(0, b"\xff" * 4096 + b"[FLog::first\0")
    at_offset(2 * GiB - 3, b"[DFLog::offset-across-2GiB\0")
    at_position(2 * GiB - 3, b"[FLog::position-across-2GiB\0")
    at_offset(2 * GiB + 65536, b"[DFLog::after\xc3\xa9-2GiB\0")
    at_offset(2 * GiB + MiB, FLOG + long_entry_body() + b"\0")
    at_offset(4 * GiB - 2, b"[DFLog::offset-across-4GiB\xfe\xfe\0")
    at_position(4 * GiB - 3, b"[FLog::position-across-4GiB\0")
    at_offset(4 * GiB + 65536, b"[FLog::after-4GiB\0[flog::no\0[FLOG::no\0")
    at_offset(4 * GiB + 64 * MiB, b"x" * 100 + b"[DFLog::unterminated")
    return layout


def expected_scan(layout, size):
    """Progress lines and entries by the rules, worked out piece by piece: markers and the
    text up to a NUL never reach into a hole, since a hole is all NUL."""
    high_total = sum(sum(1 for b in data if b >= 0x80) for _, data in layout)
    n = size - high_total
    lines, flogs, dflogs = [], [], []
    high_before = 0
    for offset, data in layout:
        text = bytes(b for b in data if b < 0x80)
        start = offset - high_before
        for i in range(len(text)):
            p = start + i
            if p + 7 >= n:
                break
            if text.startswith(FLOG, i):
                kind, entries = "FLog", flogs
            elif text.startswith(DFLOG, i):
                kind, entries = "DFLog", dflogs
            else:
                continue
            lines.append(f"Found {kind} starting at byte: {p} ({percent(p, n)}% read)")
            end = text.find(b"\0", i)
            entries.append(text[i : end if end >= 0 else len(text)])
        high_before += len(data) - len(text)
    return n, lines, flogs, dflogs


def available_memory():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


def main():
    arguments = sys.argv[1:]
    launcher = []
    if arguments[:1] == ["--emulator"]:
        launcher, arguments = [arguments[1]], arguments[2:]
    program = os.path.abspath(arguments[0])
    layout = pieces()
    size = layout[-1][0] + len(layout[-1][1])
    # The program holds the whole file in memory; the rest is two copies of the entries.
    if available_memory() < size + 2 * GiB:
        print(f"skipped: needs {(size + 2 * GiB) // MiB} MiB of available memory")
        return SKIP
    folder = tempfile.mkdtemp(prefix="flogscan-large-")
    try:
        written = sum(len(data) for _, data in layout)
        disk = shutil.disk_usage(folder)
        if disk.free < 4 * written + 256 * MiB:
            print("skipped: not enough free disk for the written pieces and the report")
            return SKIP
        target = os.path.join(folder, "big.bin")
        try:
            with open(target, "wb") as file:
                os.ftruncate(file.fileno(), size)
                for offset, data in layout:
                    os.pwrite(file.fileno(), data, offset)
        except OSError as error:
            print(f"skipped: cannot make the sparse file: {error}")
            return SKIP
        if os.stat(target).st_blocks * 512 > 4 * written + 64 * MiB:
            print("skipped: the file system does not keep the file sparse")
            return SKIP

        n, progress, flogs, dflogs = expected_scan(layout, size)
        assert n > 4 * GiB and len(flogs) == 5 and len(dflogs) == 5, "the layout is as meant"

        run = subprocess.run(launcher + [program, "big.bin"], cwd=folder, capture_output=True, timeout=900)
        failures = []
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}: {run.stderr.decode(errors='replace')}")
        out = run.stdout.decode("utf-8", errors="replace").split("\n")
        expected_head = ['Reading executable: "big.bin"', "Parsing bytes...",
                         "Processing bytes to find FastLogs..."]
        expected_body = expected_head + progress + [f"Bytes processed: {n}"]
        if out[: len(expected_body)] != expected_body:
            for i, (want, got) in enumerate(zip(expected_body, out)):
                if want != got:
                    failures.append(f"console line {i + 1}: expected {want!r}, got {got!r}")
                    break
            else:
                failures.append(f"console has {len(out)} lines, expected {len(expected_body)}+")
        tail = out[len(expected_body) :]
        took = re.fullmatch(r"Took: (\S+)", tail[0]) if tail else None
        expected_tail = [f"FLogs found: {len(flogs)}", f"DFLogs found: {len(dflogs)}", "",
                         "Writing results to output.txt...", ""]
        if not took or tail[1:] != expected_tail:
            failures.append(f"summary lines {tail[:8]!r}")
        else:
            elapsed = took.group(1).encode()
            report = (b"--- INFO START ---\nFLogs found: %d\nDFLogs found: %d\nTime taken: %s\n"
                      b"--- INFO END ---\n--- FLOGS START ---%s\n--- FLOGS END ---\n"
                      b"--- DFLOGS START ---%s\n--- DFLOGS END ---") % (
                          len(flogs), len(dflogs), elapsed,
                          b"".join(b"\n" + e for e in flogs), b"".join(b"\n" + e for e in dflogs))
            with open(os.path.join(folder, "output.txt"), "rb") as file:
                got = file.read()
            if got != report:
                at = next((i for i, (a, b) in enumerate(zip(got, report)) if a != b),
                          min(len(got), len(report)))
                failures.append(f"output.txt ({len(got)} bytes, expected {len(report)}) differs "
                                f"at byte {at}: {got[at:at + 40]!r} for {report[at:at + 40]!r}")
        for failure in failures:
            print("FAIL:", failure)
        if not failures:
            print(f"ok: {len(progress)} finds in a scan text of {n} characters")
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
