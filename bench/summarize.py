#!/usr/bin/env python3
"""Turns the results of bench/run into the printed ratios and the bar chart.

summarize.py WORK CHART.png: reads WORK/{binaries,mid,dense}.{written,recached}.json,
.floor.json and .lines.json (hyperfine), WORK/*.cold.json and WORK/mid.others.json
(bench/alternate.py), WORK/*.time
(GNU time -v), WORK/*.finds, WORK/cores and WORK/core.json (Google Benchmark), and the rows
under Wine, WORK/wine.{empty,lines,mid}.ROUND.json (one per round of the alternating runs) and
.finds; prints every figure with its target and draws the ratios with bench/chart.gp. The Linux
rows and the scan core are left out when bench/run did not measure them (--wine-only).
"""

import json
import pathlib
import re
import statistics
import subprocess
import sys

MIB = 1024 * 1024
INPUTS = (("binaries", "512 MiB of PE DLLs, 20,000 texts"),
          ("mid", "64 MiB of PE DLLs, 2,500 texts"),
          ("dense", "40 MB, 1,000,000 texts, all finds"))
STATES = (("written", "just written"), ("recached", "dropped and read back with cat"),
          ("cold", "dropped before every run"))
# Ratio targets: flogscan's mean wall time over the other command's, by input, state and
# command; any other ratio is shown only. The floor with its lines is the limit of a program that
# writes a line per find. The targets hold in the page cache (the written and the read-back
# states), and the cold state's for the large input; the targets over the two search commands on
# the large input hold on 8 cores or more.
WARM = ("written", "recached")
TARGETS = {("binaries", "cold", "floor + lines"): 1.10}
for warm in WARM:
    TARGETS.update({("binaries", warm, "floor + lines"): 1.15,
                    ("mid", warm, "floor + lines"): 1.40, ("mid", warm, "ripgrep"): 0.60,
                    ("dense", warm, "floor + lines"): 1.15, ("dense", warm, "ripgrep"): 0.60})
MANY_CORE_TARGETS = {("binaries", warm, command): target for warm in WARM
                     for command, target in (("ripgrep", 0.40), ("grep", 0.50))}
# A file of another user, whose writers are not kept out: its run beside the leased run.
OTHERS_TARGET = 2.2
# The inputs under Wine, each measured as flogscan.exe beside floor.exe, the least a Windows
# program does for the same output; under Wine writers are not kept out, and the mapped bytes
# of a file with finds are scanned a second time, which the larger input pays.
WINE_INPUTS = (("empty", "empty file"),
               ("lines", "2 MB, 25,000 texts, all finds"),
               ("mid", "64 MiB of PE DLLs, 2,500 texts"))
WINE_TARGETS = {"empty": 1.3, "lines": 1.3, "mid": 1.45}
# The longer command names over two lines under the chart's bars.
CHART_NAMES = {"floor, 1 worker": "floor,\\n1 worker", "floor + lines": "floor\\n+ lines"}


def means(path: pathlib.Path) -> dict:
    """Command name -> (mean, standard deviation, median) in seconds."""
    results = json.loads(path.read_text())["results"]
    return {r["command"]: (r["mean"], r["stddev"] or 0.0, r["median"]) for r in results}


def pooled_means(paths) -> dict:
    """Command name -> (mean, standard deviation, median) in seconds over every run that the
    hyperfine results `paths` hold together."""
    times = {}
    for path in paths:
        for result in json.loads(path.read_text())["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    return {command: (statistics.mean(runs), statistics.stdev(runs) if len(runs) > 1 else 0.0,
                      statistics.median(runs)) for command, runs in times.items()}


def peak_kib(path: pathlib.Path) -> int:
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", path.read_text())
    if not match:
        raise SystemExit(f"no peak memory in {path}")
    return int(match.group(1))


def memory_limit(name: str, size: int, finds: int):
    """The peak memory flogscan may take on an input, in MiB, with its rule; None: no limit."""
    if name == "binaries":
        return 1.1 * size / MIB + 32, "1.1 × file + 32 MiB"
    if name == "dense":
        return (size + 64 * finds) / MIB + 16, "file + 64 B per find + 16 MiB"
    return None, None


def main() -> int:
    work, chart = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    cores = int((work / "cores").read_text())
    quick = (work / "quick").exists() and (work / "quick").read_text().strip() == "1"
    targets = dict(TARGETS)
    if cores >= 8:
        targets.update(MANY_CORE_TARGETS)
    if quick:
        # The targets hold for the full inputs; an eighth of them is only a look.
        print("quick run (inputs an eighth of their size): targets shown, not judged")
        targets = {}
    print(f"{cores} hardware threads" + ("" if cores >= 8 else
                                         " (the targets over ripgrep and grep on 512 MiB need 8)"))
    rows = []  # (label, ratio, target)
    failed = []
    linux = (work / "binaries.written.json").exists()
    for name, title in INPUTS if linux else ():
        size = (work / f"{name}.bin").stat().st_size
        finds = int((work / f"{name}.finds").read_text() or 0)
        for state, state_title in STATES:
            times = {}
            for suffix in ("json", "floor.json", "lines.json"):
                if (work / f"{name}.{state}.{suffix}").exists():
                    times.update(means(work / f"{name}.{state}.{suffix}"))
            ours, _, our_median = times["flogscan"]
            print(f"\n{title} ({size} bytes, {finds} finds), {state_title}")
            for command, (mean, sd, median) in times.items():
                line = (f"  {command:16} {mean * 1000:8.1f} ms ± {sd * 1000:5.1f} "
                        f"(median {median * 1000:7.1f})")
                if command != "flogscan":
                    ratio = ours / mean
                    target = targets.get((name, state, command))
                    verdict = ""
                    if target is not None:
                        verdict = "  (target ≤ %.2f: %s)" % (target, "met" if ratio <= target else "MISSED")
                        if ratio > target:
                            failed.append(f"{name} {state}: flogscan / {command}")
                    line += (f"   flogscan / {command} = {ratio:.2f} "
                             f"(medians {our_median / median:.2f}){verdict}")
                    # Next to a million progress lines the floor alone is too small a bar to
                    # show; the floor with its lines is the limit, and shown.
                    if not (name == "dense" and command in ("floor", "floor, 1 worker")):
                        rows.append((f"{name}\\n{state}\\n/ {CHART_NAMES.get(command, command)}",
                                     ratio, target))
                print(line)
            if state == "cold":
                continue
            print("  peak resident memory:")
            for command in ("flogscan", "ripgrep", "grep"):
                kib = peak_kib(work / f"{name}.{state}.{command}.time")
                line = f"    {command:9} {kib / 1024:8.1f} MiB"
                limit, rule = memory_limit(name, size, finds)
                if command == "flogscan" and limit is not None and not quick:
                    ok = kib / 1024 <= limit
                    line += f"   (target ≤ {rule} = {limit:.1f} MiB: {'met' if ok else 'MISSED'})"
                    if not ok:
                        failed.append(f"{name} {state}: peak memory")
                print(line)

    others = work / "mid.others.json"
    if others.exists():
        times = means(others)
        leased, _, leased_median = times["leased"]
        other, sd, other_median = times["another user"]
        ratio = other / leased
        target = None if quick else OTHERS_TARGET
        ok = target is None or ratio <= target
        if not ok:
            failed.append("mid, another user's file: another user / leased")
        print("\n64 MiB of PE DLLs, read back, as a file of another user (no lease, a second "
              "scan) beside the leased run")
        print(f"  leased           {leased * 1000:8.1f} ms ± {times['leased'][1] * 1000:5.1f} "
              f"(median {leased_median * 1000:7.1f})")
        print(f"  another user     {other * 1000:8.1f} ms ± {sd * 1000:5.1f} "
              f"(median {other_median * 1000:7.1f})   another user / leased = {ratio:.2f} "
              f"(medians {other_median / leased_median:.2f})" +
              ("" if target is None else f"  (target ≤ {target:.2f}: {'met' if ok else 'MISSED'})"))
        rows.append(("mid\\nanother user's\\n/ leased", ratio, target))

    print("\nunder Wine, standard output to a file, input read back into the page cache")
    for name, title in WINE_INPUTS:
        size = (work / f"{name}.bin").stat().st_size
        finds = int((work / f"wine.{name}.finds").read_text() or 0)
        rounds = sorted(work.glob(f"wine.{name}.*.json"))
        times = pooled_means(rounds)
        ours, _, our_median = times["flogscan.exe"]
        floor, sd, median = times["floor.exe"]
        ratio = ours / floor
        wine_target = None if quick else WINE_TARGETS[name]
        ok = wine_target is None or ratio <= wine_target
        if not ok:
            failed.append(f"wine {name}: flogscan.exe / floor.exe")
        print(f"  {title} ({size} bytes, {finds} finds, {len(rounds)} rounds)")
        print(f"    flogscan.exe {ours * 1000:8.1f} ms ± {times['flogscan.exe'][1] * 1000:5.1f} "
              f"(median {our_median * 1000:7.1f})")
        print(f"    floor.exe    {floor * 1000:8.1f} ms ± {sd * 1000:5.1f} "
              f"(median {median * 1000:7.1f})   flogscan.exe / floor.exe = {ratio:.2f} "
              f"(medians {our_median / median:.2f})" +
              ("" if wine_target is None else
               f"  (target ≤ {wine_target:.2f}: {'met' if ok else 'MISSED'})"))
        rows.append((f"Wine\\n{name}\\n/ floor.exe", ratio, wine_target))

    core = work / "core.json"
    if core.exists():
        print("\nscan core (Google Benchmark, median of 5)")
    one_worker = None
    for bench in json.loads(core.read_text())["benchmarks"] if core.exists() else ():
        if bench.get("aggregate_name") != "median":
            continue
        rate = bench["bytes_per_second"] / 1e9
        print(f"  {bench['run_name']:44} {bench['real_time']:8.1f} {bench['time_unit']}"
              f"  {rate:6.2f} GB/s")
        # The whole scanner by worker count, each over one worker, so that the scaling shows.
        match = re.match(r"BM_extract_file/workers:(\d+)", bench["run_name"])
        if match:
            if match.group(1) == "1":
                one_worker = bench["real_time"]
            elif one_worker:
                rows.append((f"scanner,\\n{match.group(1)} workers\\n/ 1 worker",
                             bench["real_time"] / one_worker, None))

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
