#!/usr/bin/env python3
"""Turns the results of bench/run into the printed ratios and the bar chart.

summarize.py WORK CHART.png: reads WORK/{binaries,dense}.json and .floor.json (hyperfine),
WORK/*.time (GNU time -v) and WORK/core.json (Google Benchmark), prints every figure with its
target and draws the ratios with bench/chart.gp.
"""

import json
import pathlib
import re
import subprocess
import sys

MIB = 1024 * 1024
INPUTS = (("binaries", "512 MiB of PE DLLs, 20,000 texts"),
          ("dense", "40 MB, 1,000,000 texts, all finds"))
# Ratio targets: flogscan's mean wall time over the other command's; None is shown only.
TARGETS = {("binaries", "ripgrep"): 1.0, ("binaries", "grep"): 1.0,
           ("dense", "ripgrep"): 1.0}


def means(path: pathlib.Path) -> dict:
    """Command name -> (mean, standard deviation, median) in seconds."""
    results = json.loads(path.read_text())["results"]
    return {r["command"]: (r["mean"], r["stddev"] or 0.0, r["median"]) for r in results}


def peak_kib(path: pathlib.Path) -> int:
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", path.read_text())
    if not match:
        raise SystemExit(f"no peak memory in {path}")
    return int(match.group(1))


def main() -> int:
    work, chart = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    rows = []  # (label, ratio, target)
    failed = []
    for name, title in INPUTS:
        times = means(work / f"{name}.json")
        times.update(means(work / f"{name}.floor.json"))
        size = (work / f"{name}.bin").stat().st_size
        ours, _, our_median = times["flogscan"]
        print(f"\n{title} ({size} bytes)")
        for command, (mean, sd, median) in times.items():
            line = f"  {command:9} {mean * 1000:8.1f} ms ± {sd * 1000:5.1f} (median {median * 1000:7.1f})"
            if command != "flogscan":
                ratio = ours / mean
                target = TARGETS.get((name, command))
                verdict = ""
                if target is not None:
                    verdict = "  (target ≤ %.1f: %s)" % (target, "met" if ratio <= target else "MISSED")
                    if ratio > target:
                        failed.append(f"{name}: flogscan / {command}")
                line += f"   flogscan / {command} = {ratio:.2f} (medians {our_median / median:.2f}){verdict}"
                # Next to a million progress lines the floor is too small a bar to show.
                if not (name == "dense" and command == "cat"):
                    rows.append((f"{name}\\n/ {command}", ratio, target))
            print(line)
        print("  peak resident memory:")
        for command in ("flogscan", "ripgrep", "grep"):
            kib = peak_kib(work / f"{name}.{command}.time")
            line = f"    {command:9} {kib / 1024:8.1f} MiB"
            if name == "binaries" and command == "flogscan":
                limit = 1.1 * size / MIB + 32
                ok = kib / 1024 <= limit
                line += f"   (target ≤ 1.1 × file + 32 MiB = {limit:.1f} MiB: {'met' if ok else 'MISSED'})"
                if not ok:
                    failed.append("binaries: peak memory")
            print(line)

    print("\nscan core (Google Benchmark, median of 5)")
    for bench in json.loads((work / "core.json").read_text())["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        rate = bench["bytes_per_second"] / 1e9
        ok = rate >= 4.0
        if not ok:
            failed.append(bench["run_name"])
        print(f"  {bench['run_name']:36} {rate:6.2f} GB/s   (target ≥ 4: {'met' if ok else 'MISSED'})")

    data = work / "ratios.dat"
    # Bar colours: green for a target met, red for one missed, grey where there is none.
    def colour(ratio, target):
        if target is None:
            return 0x8C8C8C
        return 0x2E8B57 if ratio <= target else 0xC0392B
    data.write_text("".join(f'"{label}" {ratio:.4f} {colour(ratio, target)}\n'
                            for label, ratio, target in rows))
    script = pathlib.Path(__file__).with_name("chart.gp")
    subprocess.run(["gnuplot", "-e", f"data='{data}'; out='{chart}'", str(script)], check=True)
    print("\n" + ("every target met" if not failed else "missed: " + ", ".join(failed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
