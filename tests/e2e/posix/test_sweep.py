"""Every system call of a run failing in turn: the program run under strace's fault injection,
each time with one occurrence of one call failing in one way.

The calls are those of a clean run over the same input in the same surroundings (an earlier
output.txt in the folder), traced with their call stacks, so that a call the program comes to
make is swept without a change here. What the C runtime does before `main` and at an exit (the
process's, or a thread's, which its join completes) is left out: a failure there is not the
program's to handle. Each call fails at the first occurrence from every place it is made
from, and at a few more where one place makes it many times; interrupted (EINTR), and with
the real errors that fit it.

A run then ends in one of these ways, never by a signal or a hang:
- interrupted: status 0, the console and output.txt byte for byte as in the clean run, less
  the time;
- a real error: the same where the program rightly does without the call; or status 101 with
  one `flogscan:` diagnostic (status 1 with its line where the file test cannot examine the
  target), the console lines before it as in the clean run, and the earlier output.txt as it
  was, except after a failure on output.txt itself once it was emptied.
"""

import concurrent.futures
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import harness
from harness import Case, write
from test_faults import DFLOG, FLOG, ORIGINAL, ORIGINAL_RUN

# How each call fails besides being interrupted: the errors the system gives for it in
# earnest (a disk that fails or is full, refused access, memory, processes or watches that
# run out). A call not named here fails as on a device that fails.
FAILURES = {
    "openat": ["error=EACCES", "error=ENOMEM"], "open": ["error=EACCES", "error=ENOMEM"],
    "read": ["error=EIO"], "pread64": ["error=EIO"], "write": ["error=EIO", "error=ENOSPC"],
    "ftruncate": ["error=EIO"], "close": ["error=EIO"], "getcwd": ["error=ENOENT"],
    "readlink": ["error=EACCES"], "mmap": ["error=ENOMEM"], "munmap": ["error=ENOMEM"],
    "mprotect": ["error=ENOMEM"], "madvise": ["error=ENOMEM"], "clone": ["error=EAGAIN"],
    "clone3": ["error=EAGAIN"], "inotify_init1": ["error=EMFILE"],
    "inotify_add_watch": ["error=ENOSPC"], "flock": ["error=ENOLCK"], "fcntl": ["error=ENOLCK"],
    "getrandom": ["error=EAGAIN"],
    # The system refuses to move the break by leaving it below the one asked for; it never
    # gives brk an error number, which glibc would take for the new break.
    "brk": ["retval=0"],
}
DEFAULT_FAILURES = ["error=EIO"]
# Calls that no signal interrupts and whose interruption the C library cannot even tell.
UNINTERRUPTIBLE = {"brk"}
# Calls that only the threads library makes for its own locks, waits and joins: it repeats an
# interrupted wait itself, and takes any other failure for a fault of its own (a wake cannot
# fail), so it aborts.
RUNTIME_CALLS = {"futex"}
# The exit's calls: the process's, a thread's, and the return from a signal handler.
EXIT_CALLS = {"exit_group", "exit", "rt_sigreturn"}
# Frames of an exit: the process's, and the join that frees a thread's stack.
EXIT_FRAME = re.compile(r"\((exit|pthread_join)\+0x[0-9a-f]+\) ")
MAIN_FRAME = re.compile(r"\(main\+0x[0-9a-f]+\) ")
SYSCALL_LINE = re.compile(r"^([a-z0-9_]+)\(")
# Of one place that makes a call many times, how many occurrences fail besides its first,
# spread over the rest.
SPREAD = 2
# Far beyond what a run takes under strace: a run still going by then hangs.
HANG = 60


def large_input():
    """48 MiB, shared out among several workers, with 2,000 finds spread over it, and what a
    complete run over it gives (as test_faults' runs are given)."""
    data = bytearray(48 << 20)
    step = len(data) // 2000
    finds, flogs, dflogs = [], [], []
    for index in range(2000):
        kind, entries = (FLOG, flogs) if index % 2 else (DFLOG, dflogs)
        entry = b"[%s::e%04d" % (kind, index)
        at = index * step + 7
        data[at:at + len(entry) + 1] = entry + b"\x00"
        finds.append((kind, at, harness.percent(at, len(data))))
        entries.append(entry)
    return bytes(data), (len(data), finds, flogs, dflogs)


def traced_calls(path):
    """The calls of one thread's trace (strace -k), in order: (name, line, frames)."""
    calls = []
    with open(path, errors="replace") as trace:
        for line in trace:
            if line.startswith(" > "):
                if calls:
                    calls[-1][2].append(line[3:].strip())
                continue
            found = SYSCALL_LINE.match(line)
            if found:
                calls.append((found.group(1), line.rstrip("\n"), []))
    return calls


class Occurrence:
    """One occurrence of a call in the clean run: which invocation of that call it is in its
    thread (strace counts them per thread), the call stack it was made from, and whether it
    acts on output.txt once output.txt was emptied."""

    def __init__(self, name, count, site, on_emptied_report):
        self.name, self.count, self.site = name, count, site
        self.on_emptied_report = on_emptied_report

    def injections(self):
        ways = FAILURES.get(self.name, DEFAULT_FAILURES)
        return ways if self.name in UNINTERRUPTIBLE else ["error=EINTR"] + ways


def occurrences(prefix):
    """The occurrences of the clean run traced at `prefix` (a file per thread) that the sweep
    fails, and per call the invocation numbers that it must not fail: strace counts a call's
    invocations in each thread, and fails the one of that number in every thread, so a number
    that some thread reached before `main`, at an exit or in the threads library's own calls
    would fail that invocation too."""
    threads = [traced_calls(path) for path in glob.glob(prefix + ".*")]
    main = [calls for calls in threads if calls and calls[0][0] == "execve"]
    if len(main) != 1:
        raise AssertionError(f"no single main thread among the traces at {prefix}")
    found, left_out = [], {}
    started_main = False
    for calls in threads:
        started = calls is not main[0]
        emptied = False
        counts = {}
        for name, line, frames in calls:
            counts[name] = counts.get(name, 0) + 1
            started = started or any(MAIN_FRAME.search(frame) for frame in frames)
            started_main = started_main or (started and calls is main[0])
            on_report = "output.txt" in line
            if (not started or name in EXIT_CALLS or name in RUNTIME_CALLS or
                    any(EXIT_FRAME.search(frame) for frame in frames)):
                left_out.setdefault(name, set()).add(counts[name])
            else:
                found.append(Occurrence(name, counts[name], tuple(frames), emptied and on_report))
            if on_report and re.match(r"(ftruncate\(|openat\(.*O_TRUNC)", line) and \
                    " = -1 " not in line:
                emptied = True
    if not started_main or not found:
        raise AssertionError("the traces show no start of main: does strace -k see symbols?")
    return found, left_out


def chosen(found, left_out):
    """The occurrences to fail: of each place a call is made from, its first occurrence and a
    few more spread over the rest, none with an invocation number left out."""
    sites = {}
    for occurrence in found:
        if occurrence.count not in left_out.get(occurrence.name, ()):
            sites.setdefault((occurrence.name, occurrence.site), []).append(occurrence)
    picked = {}
    for made in sites.values():
        made.sort(key=lambda occurrence: occurrence.count)
        picks = [made[0]] + ([made[len(made) * (i + 1) // SPREAD - 1] for i in range(SPREAD)]
                             if len(made) > 1 else [])
        for occurrence in picks:
            kept = picked.setdefault((occurrence.name, occurrence.count), occurrence)
            kept.on_emptied_report = kept.on_emptied_report or occurrence.on_emptied_report
    return [picked[key] for key in sorted(picked)]


_TIME_LINE = re.compile(rb"(\nTook: |\nTime taken: )[^\n]*\n")


def without_time(text):
    return None if text is None else _TIME_LINE.sub(rb"\1-\n", text)


class Outcome:
    """A run under strace: the program's status (or "hang"), its streams, output.txt, and
    whether strace made the failure it was asked for."""

    def __init__(self, status, out, err, report, injected):
        self.status, self.out, self.err = status, out, err
        self.report, self.injected = report, injected

    def describe(self):
        return f"status {self.status}, stderr {self.err[-300:]!r}, stdout ends {self.out[-100:]!r}"


class FailingCalls(Case):
    """Each call of a clean run failed in turn, over a small input and over a large one that
    several workers share."""

    def setUp(self):
        if harness.WRAPPER:
            self.skipTest("the program is traced as it is")
        self.strace = harness.need("strace")
        self.shared = self.folder()

    def traced_run(self, target, options):
        """Runs the program over `target` under strace with `options`, in a fresh folder that
        holds the earlier output.txt and the trace (at `folder`/trace); strace passes the
        program's status on, and ends by the program's signal where the program did."""
        folder = tempfile.mkdtemp(prefix="run-", dir=self.shared)
        os.link(target, os.path.join(folder, "t.bin"))
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        trace = os.path.join(folder, "trace")
        process = subprocess.Popen(
            [self.strace, "-f", "-qq", "-o", trace, *options, "--", harness.PROGRAM, "t.bin"],
            cwd=folder, env=harness.base_environment(), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = process.communicate(timeout=HANG)
            status = process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            status = "hang"
        injected = False
        for path in glob.glob(trace + "*"):
            with open(path, errors="replace") as traced:
                injected = injected or "(INJECTED)" in traced.read()
        report = harness.Run(status, out, err, folder).report()
        return folder, Outcome(status, out, err, report, injected)

    def wrong_ending(self, clean, outcome, injection, occurrence):
        """What is wrong with how a run with `occurrence` failed by `injection` ended, or None."""
        if outcome.status == "hang":
            return "it hung"
        if outcome.status < 0 or outcome.status >= 128:
            return "ended by a signal"
        as_clean = (outcome.status == 0 and outcome.err == b"" and
                    without_time(outcome.out) == without_time(clean.out) and
                    without_time(outcome.report) == without_time(clean.report))
        if injection == "error=EINTR" or outcome.status == 0:
            return None if as_clean else "not as the clean run"
        stop = outcome.status == 101 and re.fullmatch(rb"flogscan: [^\n]*\n", outcome.err)
        file_test = (outcome.status == 1 and
                     outcome.err == b"t.bin is not a file, cannot continue.\n")
        if not (stop or file_test):
            return "neither a stop with one diagnostic nor the file test's line"
        if not without_time(clean.out).startswith(without_time(outcome.out)):
            return "console lines that the clean run does not begin with"
        if outcome.report != harness.EARLIER and not occurrence.on_emptied_report:
            return "the earlier output.txt not kept"
        return None

    def sweep(self, content, expected):
        target = os.path.join(self.shared, "target.bin")
        write(target, content)
        # An hour back, so that no run waits for the clock to pass the file's time, and every
        # run makes the same calls.
        past = time.time_ns() - 3600 * 10**9
        os.utime(target, ns=(past, past))
        folder, clean = self.traced_run(target, ["-ff", "-k", "-y"])
        self.assertComplete(harness.Run(clean.status, clean.out, clean.err, folder), b'"t.bin"',
                            *expected)
        runs = [(occurrence, injection)
                for occurrence in chosen(*occurrences(os.path.join(folder, "trace")))
                for injection in occurrence.injections()]

        # Each thread of the pool links its runs' targets to a copy of its own: a link is a
        # change of the file's status, which a run without its lease sees as a change of the
        # file, so no run may link the file that another is reading.
        own = threading.local()

        def own_target():
            if not hasattr(own, "target"):
                own.target = os.path.join(self.shared, f"target-{threading.get_ident()}.bin")
                shutil.copyfile(target, own.target)
                os.utime(own.target, ns=(past, past))
            return own.target

        def failed_run(case):
            occurrence, injection = case
            run_folder, outcome = self.traced_run(own_target(), [
                "-e", "trace=" + occurrence.name,
                "-e", f"inject={occurrence.name}:{injection}:when={occurrence.count}"])
            harness.remove_tree(run_folder)
            return outcome

        wrong, reached, missed = [], set(), []
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for (occurrence, injection), outcome in zip(runs, pool.map(failed_run, runs)):
                name = f"{occurrence.name}:{injection}:when={occurrence.count}"
                if not outcome.injected:
                    # A later invocation made in some runs only (the workers' share of the
                    # allocations may differ from one run to the next).
                    missed.append(name)
                    continue
                reached.add((occurrence.name, injection))
                problem = self.wrong_ending(clean, outcome, injection, occurrence)
                if problem:
                    wrong.append(f"{name}: {problem}; {outcome.describe()}")
        print(f"{len(runs)} runs over {len(content)} bytes, failing "
              f"{len({occurrence.name for occurrence, _ in runs})} calls; not reached: {missed}")
        self.assertEqual(wrong, [], f"{len(wrong)} of {len(runs)} runs ended wrongly")
        # Every call failed in every way at least once: the sweep did what it says.
        self.assertEqual(sorted({(o.name, i) for o, i in runs} - reached), [])

    def test_small_input(self):
        self.sweep(ORIGINAL, ORIGINAL_RUN)

    def test_large_input_over_several_workers(self):
        self.sweep(*large_input())
