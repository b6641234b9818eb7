"""The target of flogscan.exe changed under a run, under Wine: during the progress lines,
which changes nothing of the run, and during the scan on a file system of whole seconds;
another Windows program that holds the target for writing; two runs into one output.txt.

The shim (../shim.c), preloaded into Wine, acts from Linux, past Wine's checks of sharing: it
stands for what the sharing of the target cannot keep out."""

import os
import subprocess
import time

import harness
from wine import DFLOG, FIXTURE, FIXTURE_RUN, FLOG, Case, exe, quoted, wine, windows_path

WRITER = os.environ.get("FLOGSCAN_WRITER", "")
# The Linux program, built beside flogscan.exe, for the runs of both in one folder.
LINUX_PROGRAM = os.environ.get("FLOGSCAN_LINUX_PROGRAM", "")

class TargetChanges(Case):
    def held_in_the_scan(self, name):
        """flogscan.exe started on `name`, waiting in its progress lines: many finds fill the
        pipe, which is left unread for a second once they begin; and what was read by then."""
        process = subprocess.Popen([wine(), exe(), name], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seen = b""
        while b"Processing bytes to find FastLogs...\n" not in seen:
            chunk = process.stdout.read1(4096)
            self.assertTrue(chunk, seen[-200:])
            seen += chunk
        time.sleep(1)
        return process, seen

    def test_target_changed_during_the_lines_changes_nothing(self):
        # The file is cut short or rewritten in place while the progress lines wait. Its
        # entries were copied out, the file checked and let go before the first line, so the
        # run completes with the bytes it read.
        def truncate(target):
            os.truncate(target, 4096)

        def rewrite(target):
            with open(target, "r+b") as rewritten:
                rewritten.write(b"[XXXX::x]\x00" * 40000)

        for name, change in [("shrinking.exe", truncate), ("changing.exe", rewrite)]:
            with self.subTest(name):
                # 40,000 lines fill the pipe many times over; Wine writes each to it slowly.
                target = self.make_file(self.dir, name, b"[FLog::x]\x00" * 40000 + bytes(1 << 24))
                past = time.time() - 3600
                os.utime(target, (past, past))
                process, seen = self.held_in_the_scan(name)
                change(target)
                rest, error = process.communicate(timeout=120)
                output = seen + rest
                self.assertEqual((process.returncode, error), (0, b""))
                self.assertEqual(output.count(b"\nFound FLog starting at byte: "), 40000)
                self.assertTrue(output.endswith(b"\nFLogs found: 40000\nDFLogs found: 0\n\n"
                                                b"Writing results to output.txt...\n"),
                                output[-200:])
                with open(os.path.join(self.dir, "output.txt"), "rb") as report:
                    entries = report.read().split(b"--- FLOGS START ---\n")[1]
                self.assertEqual(entries, b"[FLog::x]\n" * 40000 + b"--- FLOGS END ---\n"
                                 b"--- DFLOGS START ---\n--- DFLOGS END ---")
                os.remove(os.path.join(self.dir, "output.txt"))


class WholeSecondTimes(Case):
    """On a file system that counts whole seconds, a write in the same second as the file's
    last one leaves its times as they were, and Wine gives no signal of writes of its own.
    Under Wine the target's sharing binds Windows programs alone: a Linux program writes the
    file past it. So flogscan.exe waits there, as where writers cannot be kept out, until the
    clock has passed the file's times, and its stamp holds the status-change time, which Wine
    takes from Linux and no program can set back. The shim rewrites the target from Linux as
    "Parsing bytes..." is written, as a Linux program beside the run would."""

    def setUp(self):
        super().setUp()
        self.mount = harness.whole_second_folder(self)

    def fresh_run(self, action=None, age=0):
        """Runs over a fixture written just before the run, its time then set `age` seconds
        back; also gives the file's time and the time the run ended, in nanoseconds."""
        target = os.path.join(self.mount, "fresh.exe")
        fired = os.path.join(self.dir, "shim-fired")
        env = harness.base_environment()
        env.update(LD_PRELOAD=harness.shim_library(self), E2E_SHIM_TARGET=target,
                   E2E_SHIM_WHEN="read", E2E_SHIM_ACTION=action or "none", E2E_SHIM_AT="2",
                   E2E_SHIM_WITH="[XXXX::", E2E_SHIM_FIRED=fired)
        self.make_file(self.mount, "fresh.exe")
        if age:
            past = os.stat(target).st_mtime_ns - age * 10**9
            os.utime(target, ns=(past, past))
        written = os.stat(target).st_ctime_ns
        result = harness.run([windows_path(target)], self.dir, env=env)
        ended = time.time_ns()
        self.assertEqual(written % 10**9, 0, "the file system keeps parts of a second")
        if action is not None:
            self.assertTrue(os.path.exists(fired), f"the shim made no change\n{result.describe()}")
            os.remove(fired)
        os.remove(target)
        return result, written, ended

    def test_file_written_just_now_is_waited_for(self):
        result, written, ended = self.fresh_run()
        self.assertComplete(result, quoted(windows_path(self.mount) + "\\fresh.exe").encode(),
                            *FIXTURE_RUN)
        self.assertGreaterEqual(ended, written + 2 * 10**9)

    def test_rewrite_during_the_scan_is_the_change_stop(self):
        # A rewrite that moves the file's last-write time (here a file last written an hour
        # ago) is the change stop; so is one that leaves it as it was, put back: the clock has
        # passed the file's times by then, and the rewrite moves its status-change time.
        shown = quoted(windows_path(self.mount) + "\\fresh.exe").encode()
        for action, age in [("overwrite", 3600), ("overwrite-keep-time", 0)]:
            with self.subTest(action):
                harness.write(os.path.join(self.dir, "output.txt"), harness.EARLIER)
                result, _, _ = self.fresh_run(action, age)
                self.assertChangeStop(result, shown)


class Writer:
    """Another Windows program (writer.cpp) holding `path` as its `mode` says, from its "ready"
    on until the block ends; `line` is its first line, "ready" or why it could not."""

    def __init__(self, test, mode, path):
        if not WRITER:
            test.skipTest("FLOGSCAN_WRITER does not name the writer")
        self.test = test
        self.process = subprocess.Popen([wine(), WRITER, mode, windows_path(path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.line = self.process.stdout.readline()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.stdin.close()
        self.test.assertEqual(self.process.wait(timeout=60), 0 if self.line == b"ready\n" else 1)


def held_run(test, name, when, stdout=subprocess.PIPE, command=None):
    """flogscan.exe (or `command`) started on `name` in the test's folder, held by the shim at
    `when` until the function returned is called, and ended with the test should it still run
    then."""
    folder = test.folder()
    fired, release = os.path.join(folder, "shim-fired"), os.path.join(folder, "release")
    env = harness.base_environment()
    env.update(LD_PRELOAD=harness.shim_library(test), E2E_SHIM_WHEN=when, E2E_SHIM_ACTION="pause",
               E2E_SHIM_AT="60000", E2E_SHIM_WITH=release, E2E_SHIM_FIRED=fired)
    process = subprocess.Popen((command or [wine(), exe()]) + [name], cwd=test.dir, env=env,
                               stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE)
    test.addCleanup(end_process, process)
    deadline = time.monotonic() + 60
    while not os.path.exists(fired) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    test.assertTrue(os.path.exists(fired), f"the run was never held {when!r}")
    return process, lambda: harness.write(release, b"")


def end_process(process):
    if process.poll() is None:
        process.kill()
    process.communicate()


class OtherWriters(Case):
    """Another Windows program that writes to the target: the target's open shares reading and
    deletion, not writing, so it fails while another handle may write, and no program can open
    the file for writing while flogscan.exe holds it."""

    def test_file_held_for_writing_elsewhere_is_not_read(self):
        # A handle with write access, or a writable view, its handles kept or closed: the open
        # fails with the sharing violation, before anything is read, and the earlier report
        # stays. Wine counts a view in its sharing checks even once the file's handle is closed
        # (and the mapping's too); Windows checks the file's open handles only and would let
        # those two through. A handle that only reads, sharing everything, stops nothing.
        for mode in ["handle", "view", "mapping", "alone", "reader"]:
            with self.subTest(mode):
                harness.write(os.path.join(self.dir, "output.txt"), harness.EARLIER)
                with Writer(self, mode, self.fixture) as writer:
                    self.assertEqual(writer.line, b"ready\n")
                    result = self.flogscan("fixture.exe")
                if mode == "reader":
                    self.assert_complete_run(result, quoted("fixture.exe"))
                    continue
                self.assertStop(result, harness.OPEN_STOP, 32)
                self.assertIn(b': cannot open "fixture.exe": ', result.err)
                self.assertIn(b"kind resource busy", result.err)
                self.assertEqual(result.out, b'Reading executable: "fixture.exe"\n')
                self.assertReport(result, harness.EARLIER)
                with open(self.fixture, "rb") as target:
                    self.assertEqual(target.read(), FIXTURE)

    def test_no_program_opens_the_file_for_writing_during_the_read(self):
        # The run held by the shim once the file is read: a writer's open then fails with the
        # sharing violation, and the run completes with what it read.
        run, release = held_run(self, "fixture.exe", "read")
        with Writer(self, "handle", self.fixture) as writer:
            self.assertEqual(writer.line, b"refused 32\n")
        release()
        out, err = run.communicate(timeout=60)
        self.assertComplete(harness.Run(run.returncode, out, err, self.dir), b'"fixture.exe"',
                            *FIXTURE_RUN)


# Reports of 40 MB: 2,000 entries of 20 KB.
LARGE = [b"[FLog::%04d" % i + b"x" * 20000 for i in range(2000)]


class ReportRuns(Case):
    """One run at a time into output.txt: a second run waits for the first one's report and then
    replaces it whole."""

    def setUp(self):
        super().setUp()
        self.make_file(self.dir, "large.exe", b"".join(entry + b"\x00" for entry in LARGE))

    def test_two_runs_at_once_leave_one_whole_report(self):
        # Two runs started together reach their reports within a few milliseconds of each
        # other, while each writes for some tens of them: both complete, and output.txt is
        # always the one report of one of them, never a mix.
        for trial in range(8):
            with self.subTest(trial=trial):
                def start():
                    return self.flogscan("large.exe")

                self.assertOneWholeReport(harness.side_by_side(start, start), LARGE)

    def assertSecondWaitsForTheFirst(self, first_command, second_command):
        """The first command's run, on the large file, held at its first write of output.txt,
        which it has emptied, until the second's, on the fixture, has announced its report and
        had 300 ms more to reach it: the second waits until the first has closed the file, then
        empties it and writes its own report whole."""
        first, release = held_run(self, "large.exe", "writing", stdout=subprocess.DEVNULL,
                                  command=first_command)
        second = subprocess.Popen(second_command + ["fixture.exe"], cwd=self.dir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.addCleanup(end_process, second)
        out = b""
        while not out.endswith(b"\nWriting results to output.txt...\n"):
            chunk = second.stdout.read1(4096)
            self.assertTrue(chunk, out)
            out += chunk
        time.sleep(0.3)
        self.assertIsNone(first.poll())
        self.assertIsNone(second.poll())
        release()
        rest, err = second.communicate(timeout=120)
        _, first_err = first.communicate(timeout=60)
        self.assertEqual((first.returncode, first_err), (0, b""))
        self.assert_complete_run(harness.Run(second.returncode, out + rest, err, self.dir),
                                 quoted("fixture.exe"))

    def test_a_run_that_comes_while_another_writes_waits_for_it(self):
        # Without the lock, the first would write its report over the second's.
        self.assertSecondWaitsForTheFirst([wine(), exe()], [wine(), exe()])

    def test_a_linux_run_and_a_windows_run_take_turns(self):
        # Either system's run held, the other's waits for it: the Linux program's record lock
        # of the far byte meets the one that Wine's server takes for flogscan.exe's.
        if not os.path.isfile(LINUX_PROGRAM):
            if harness.on_ci():
                raise AssertionError(f"no Linux program at {LINUX_PROGRAM!r}")
            self.skipTest("FLOGSCAN_LINUX_PROGRAM does not name a built Linux program")
        windows, linux = [wine(), exe()], [LINUX_PROGRAM]
        for first, second in [(windows, linux), (linux, windows)]:
            with self.subTest(held=os.path.basename(first[-1])):
                self.assertSecondWaitsForTheFirst(first, second)
                os.remove(os.path.join(self.dir, "output.txt"))
