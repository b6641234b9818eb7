#!/usr/bin/env python3
"""Times commands in turn, run after run, so that all of them meet the same machine at nearly
the same moments and a busy spell falls on each alike; with --drop, a file is dropped from the
page cache before every run, so that each reads it from its device.

alternate.py [--drop FILE] --runs N [--warmup N] --output OUT --json RESULT NAME=COMMAND...

Each COMMAND is split as a shell would split it (quotes kept together) and run without a
shell, its standard output written to OUT. RESULT gets hyperfine's JSON shape (results:
command, mean, stddev, median, times), so that summarize.py reads it like the others.
"""

import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def drop(path):
    """Writes back and drops the file's pages from the page cache."""
    with open(path, "rb") as f:
        os.fsync(f.fileno())
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--drop", help="the file to drop from the page cache before every run")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--output", default=os.devnull)
    parser.add_argument("--json", required=True)
    parser.add_argument("commands", nargs="+", help="NAME=COMMAND")
    options = parser.parse_args()
    commands = [item.split("=", 1) for item in options.commands]
    times = {name: [] for name, _ in commands}
    for run in range(options.warmup + options.runs):
        # Each round starts with another command, so that none always follows the same one.
        order = commands[run % len(commands):] + commands[:run % len(commands)]
        for name, command in order:
            if options.drop:
                drop(options.drop)
            with open(options.output, "wb") as out:
                start = time.perf_counter()
                status = subprocess.run(shlex.split(command), stdout=out).returncode
                elapsed = time.perf_counter() - start
            if status != 0:
                print(f"{name} ended with status {status}", file=sys.stderr)
                return 1
            if run >= options.warmup:
                times[name].append(elapsed)
    results = [{"command": name, "mean": statistics.mean(values),
                "stddev": statistics.stdev(values) if len(values) > 1 else 0.0,
                "median": statistics.median(values), "times": values}
               for name, values in times.items()]
    with open(options.json, "w") as out:
        json.dump({"results": results}, out, indent=1)
    for result in results:
        print(f"  {result['command']:16} {result['mean'] * 1000:8.1f} ms ± "
              f"{result['stddev'] * 1000:5.1f} (median {result['median'] * 1000:7.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
