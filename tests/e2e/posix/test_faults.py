"""Faults around a run: the target changing under it, a report file that resists, memory
that runs out, and surroundings that are unusual but sound.

The target is changed at a chosen moment by a small library preloaded into the program
(../shim.c), as another process could change it. Each case states what becomes of an earlier
output.txt.
"""

import atexit
import errno
import fcntl
import itertools
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import harness
from harness import Case, run, write

HERE = os.path.dirname(os.path.abspath(__file__))
FLOG, DFLOG = b"FLog", b"DFLog"

# Three pages and more: a first marker in its first 100 bytes, others further on.
HEAD = b"[FLog::head\x00" + b"." * 88
ORIGINAL = HEAD + (b"." * 5000 + b"[DFLog::deep\x00") * 3
ORIGINAL_RUN = (15139, [(FLOG, 0, 0), (DFLOG, 5100, 34), (DFLOG, 10113, 67), (DFLOG, 15126, 100)],
                [b"[FLog::head"], [b"[DFLog::deep"] * 3)
HEAD_RUN = (100, [(FLOG, 0, 0)], [b"[FLog::head"], [])
OTHER = b"\xff\xfe[DFLog::other\x00"
OTHER_RUN = (14, [(DFLOG, 0, 0)], [], [b"[DFLog::other"])
EMPTY_RUN = (0, [], [], [])


def shim_environment(test, target, when, action, at, text, fired, watch=True, lease=True,
                     change=None):
    """The environment of a run whose target the shim changes at `when` (or the file `change`,
    which stands behind it); without `watch` no inotify instance is to be had, and without
    `lease` no lease, so that writers are not kept out and the stamp (with the watch, where
    there is one) alone tells of a change."""
    env = harness.base_environment()
    env.update(LD_PRELOAD=harness.shim_library(test), E2E_SHIM_TARGET=target, E2E_SHIM_WHEN=when,
               E2E_SHIM_ACTION=action, E2E_SHIM_AT=str(at), E2E_SHIM_WITH=text,
               E2E_SHIM_FIRED=fired)
    if change is not None:
        env["E2E_SHIM_CHANGE"] = change
    if not watch:
        env["E2E_SHIM_NO_WATCH"] = "1"
    if not lease:
        env["E2E_SHIM_NO_LEASE"] = "1"
    # A sanitized build must accept a library loaded before its runtime.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def no_lease_environment(test):
    """The environment of a run that can have no lease, as on a file system without leases."""
    env = harness.base_environment()
    env.update(LD_PRELOAD=harness.shim_library(test), E2E_SHIM_NO_LEASE="1")
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


class TargetChanges(Case):
    """The shim changes the target from inside the run, as another program could. While the run
    holds its lease, the shim's open for writing or its truncation waits for the lease-break
    time, which the group shortens to a second where it can; where it cannot, the runs go
    without the lease, as on a file system that has none."""

    @classmethod
    def setUpClass(cls):
        cls.lease_break = harness.ShortLeaseBreak(1).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.lease_break.__exit__(None, None, None)

    def changed_run(self, when, action, at=0, text="other.bin", content=ORIGINAL, watch=True,
                    lease=True):
        """Runs over t.bin holding `content` while the shim changes it at `when`."""
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), content)
        # Times an hour back, so that a change made within the clock tick of this write
        # still moves the file's time; and a few ticks of the file clock for its
        # status-change time to lie behind, so that a run without the lease does not wait
        # for the clock.
        past = time.time_ns() - 3600 * 10**9
        os.utime(os.path.join(folder, "t.bin"), ns=(past, past))
        time.sleep(0.05)
        write(os.path.join(folder, "other.bin"), OTHER)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        fired = os.path.join(folder, "shim-fired")
        env = shim_environment(self, "t.bin", when, action, at, text, fired, watch,
                               lease and self.lease_break.shortened)
        result = run(["t.bin"], folder, env=env)
        self.assertTrue(os.path.exists(fired), f"the shim made no change\n{result.describe()}")
        return result

    def assertStopBeforeScan(self, result, location, os_error):
        # The earlier report survives: the run ended before output.txt was touched.
        self.assertStop(result, location, os_error)
        self.assertEqual(result.out, b'Reading executable: "t.bin"\n')
        self.assertReport(result, harness.EARLIER)

    def test_changed_before_the_open(self):
        # What the program opens is what it reads: the file as it is by then.
        cases = [
            ("removed", "remove", None),
            ("a folder in its place", "directory", None),
            ("replaced", "replace", OTHER_RUN),
            ("truncated", "truncate", HEAD_RUN),
        ]
        for name, action, expected in cases:
            with self.subTest(name):
                result = self.changed_run("open", action, at=100)
                if action == "remove":
                    self.assertStopBeforeScan(result, harness.OPEN_STOP, errno.ENOENT)
                elif action == "directory":
                    self.assertStopBeforeScan(result, harness.READ_STOP, errno.EISDIR)
                else:
                    self.assertComplete(result, b'"t.bin"', *expected)

    def test_fifo_in_its_place_does_not_hang(self):
        # A FIFO that nobody writes to, put where the file was after the file test, opens at
        # once and reads as empty: the run completes over no text instead of waiting forever.
        result = self.changed_run("open", "fifo")
        self.assertComplete(result, b'"t.bin"', *EMPTY_RUN)
        # Put there once the file was found to be a regular one, which is opened without
        # O_NONBLOCK: what is opened is still the file that was found, not the FIFO, so the
        # open cannot wait on it, and the run reads the file's content.
        result = self.changed_run("located", "fifo")
        self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)

    def test_bytes_changed_while_read_are_the_change_stop(self):
        # Written to, grown, cut short or touched between the open and the end of the scan:
        # the open file's size or last-write time moved.
        cases = [("sized", "append", 0, "[DFLog::grown"), ("sized", "overwrite", 12, "[XXXX::"),
                 ("sized", "truncate", 100, ""), ("sized", "touch", 0, ""),
                 ("read", "overwrite", 5100, "[XXXX::"), ("read", "append", 0, "[FLog::late"),
                 ("scanned", "truncate", 100, ""), ("scanned", "overwrite", 12, "[XXXX::")]
        for when, action, at, text in cases:
            with self.subTest(when=when, action=action):
                result = self.changed_run(when, action, at=at, text=text)
                self.assertChangeStop(result, b'"t.bin"')

    def test_rewrite_with_its_time_put_back(self):
        # Other bytes of the same size, the last-write time set back as it was: the size and
        # the last-write time are as they were. While the lease is held the rewrite's open
        # breaks it, whatever else tells; without a lease the system's own signal of the write
        # tells, and where it gives none either (past its limit of watches), the status-change
        # time, which no program can set back.
        for watch, lease in itertools.product([True, False], [True, False]):
            if lease and not self.lease_break.shortened:
                continue
            with self.subTest(watch=watch, lease=lease):
                result = self.changed_run("read", "overwrite-keep-time", at=0, text="[XXXX::",
                                          watch=watch, lease=lease)
                self.assertChangeStop(result, b'"t.bin"')

    def test_write_during_the_lease_waits_for_it(self):
        # A program that opens the target for writing while the run holds its lease is held
        # up until the lease goes (here the shortened lease-break time, as the run itself
        # is what waits): the run then sees the lease broken.
        if not self.lease_break.shortened:
            self.skipTest("the lease-break time can only be shortened by root")
        started = time.monotonic()
        result = self.changed_run("read", "overwrite", at=12, text="[XXXX::")
        self.assertGreaterEqual(time.monotonic() - started, self.lease_break.seconds)
        self.assertChangeStop(result, b'"t.bin"')

    def test_other_changes_leave_the_run_as_it_was(self):
        # Before the check, what moves only a file's names, links, owner, permissions or
        # access time leaves its bytes as they were; after the check the bytes are the run's
        # own, whatever becomes of the file. Every such run completes with the bytes it read.
        # Without the lease, what moves the file's status-change time before the check is a
        # change all the same: a writer that sets the last-write time back moves it too.
        before_the_check = ["rename", "link", "chmod", "chown", "atime", "remove", "replace"]
        after_the_check = before_the_check + ["touch", "overwrite", "truncate", "append"]
        cases = ([("sized", action, lease) for action in before_the_check
                  for lease in [True, False]] +
                 [(when, action, False) for when in ("lines", "report")
                  for action in after_the_check])
        for when, action, lease in cases:
            if lease and not self.lease_break.shortened:
                continue
            with self.subTest(when=when, action=action, lease=lease):
                text = {"rename": "moved.bin", "link": "linked.bin", "replace": "other.bin",
                        "overwrite": "[XXXX::", "append": "[FLog::late"}.get(action, "")
                result = self.changed_run(when, action, at=12, text=text, lease=lease)
                if when == "sized" and not lease:
                    self.assertChangeStop(result, b'"t.bin"')
                else:
                    self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)

    def test_cut_when_the_report_is_opened(self):
        # 3,000 entries of 4 KB each, the file cut to one page the moment output.txt is opened:
        # every entry was copied out before, so the report holds them all.
        entries = [b"[FLog::%04d" % i + b"x" * 4085 for i in range(3000)]
        content = b"".join(entry + b"\x00" for entry in entries)
        result = self.changed_run("report", "truncate", at=4096, content=content)
        finds = [(FLOG, 4097 * i, harness.percent(4097 * i, len(content))) for i in range(3000)]
        self.assertComplete(result, b'"t.bin"', len(content), finds, entries, [])

    def test_truncated_after_the_read_is_the_read_stop(self):
        # The content is mapped, so a file cut short while it is scanned has lost bytes the
        # scan still needs: that is a failed read, and the earlier report stays as it was. A
        # file of 16 MiB is shared out among several workers, every one of which meets lost
        # pages; the diagnostic still comes once, and nothing after it.
        for content in [ORIGINAL, ORIGINAL + bytes(16 << 20) + ORIGINAL]:
            with self.subTest(size=len(content)):
                result = self.changed_run("read", "truncate", content=content)
                self.assertStop(result, harness.READ_STOP)
                self.assertIn(b"became unreadable", result.err)
                self.assertTrue(result.out.endswith(b"Parsing bytes...\n"), result.describe())
                self.assertReport(result, harness.EARLIER)


_writer = None


def writer_program(test):
    """The writer of the tests (writer.c beside this file), built once per test process."""
    global _writer
    if _writer is None:
        folder = tempfile.mkdtemp(prefix="flogscan-e2e-writer-")
        atexit.register(shutil.rmtree, folder, True)
        program = os.path.join(folder, "writer")
        built = subprocess.run([harness.need("cc"), "-O2", "-o", program,
                                os.path.join(HERE, "writer.c")], capture_output=True)
        test.assertEqual(built.returncode, 0, built.stderr.decode(errors="replace"))
        _writer = program
    return _writer


class Writer:
    """Another program writing to `path` as writer.c's `mode` says, from its "ready" on until
    the block ends."""

    def __init__(self, test, mode, path):
        self.process = subprocess.Popen([writer_program(test), mode, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        test.assertEqual(self.process.stdout.readline(), b"ready\n")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def report_sections(report):
    """The entries of each section of a report, by its section's name."""
    sections = {}
    for name in (b"FLOGS", b"DFLOGS"):
        found = re.search(rb"--- %s START ---(.*?)\n--- %s END ---" % (name, name), report,
                          re.DOTALL)
        sections[name] = found.group(1).split(b"\n")[1:] if found else None
    return sections


class OtherWriters(Case):
    """Another program writing to the target: kept out while the file is read where the system
    can, and where it cannot, never able to put into a family's section a line that is not an
    entry of that family."""

    def target(self, content):
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), content)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        return folder

    def complete_beside_a_writer(self, mode, folder, count, **options):
        """The reports of the runs, of `count` over t.bin in `folder` while writer.c writes it as
        its `mode` says, that completed; each of the others is checked to be the change
        stop."""
        reports = []
        with Writer(self, mode, os.path.join(folder, "t.bin")):
            for _ in range(count):
                result = run(["t.bin"], folder, stdout=subprocess.DEVNULL, **options)
                if result.status == 0:
                    reports.append(result.report())
                else:
                    self.assertStop(result, harness.READ_STOP)
                    self.assertIn(b": the file changed while it was read\n", result.err)
        return reports

    def test_file_open_for_writing_elsewhere_is_not_read(self):
        # Open for writing, or mapped shared and writable with its descriptor closed: the read
        # lease is refused, and the run stops before it reads anything.
        for mode in ["open", "mapped"]:
            with self.subTest(mode):
                folder = self.target(ORIGINAL)
                with Writer(self, mode, os.path.join(folder, "t.bin")):
                    result = run(["t.bin"], folder)
                self.assertStop(result, harness.OPEN_STOP)
                self.assertEqual(result.err, b'flogscan: stopped at %s: cannot open "t.bin": '
                                 b'another program has the file open for writing\n'
                                 % harness.OPEN_STOP.encode())
                self.assertEqual(result.out, b'Reading executable: "t.bin"\n')
                self.assertReport(result, harness.EARLIER)

    def test_writes_through_a_mapping_never_garble_the_report(self):
        # Where no lease is to be had, a writer that keeps turning each marker's F into an X
        # and back through a shared mapping moves no file time and sends no event: what it
        # changed between a find and its copy is the change stop. A run that completes lists
        # in each section only entries of its family, as many as it counts.
        entries = 4096
        content = b"".join(b"[FLog::%05d\x00" % i + b"." * (16 << 10) for i in range(entries))
        folder = self.target(content)
        for report in self.complete_beside_a_writer("flip", folder, 12,
                                                    env=no_lease_environment(self)):
            sections = report_sections(report)
            counted = int(re.search(rb"\nFLogs found: (\d+)\n", report).group(1))
            self.assertEqual(len(sections[b"FLOGS"]), counted)
            for entry in sections[b"FLOGS"]:
                self.assertTrue(entry.startswith(b"[FLog::"), entry)
            self.assertEqual(sections[b"DFLOGS"], [])

    def test_writer_through_a_mapping_of_another_users_file(self):
        # A file of another user takes no lease of the run's, and a writer through a shared
        # mapping moves no time of it and sends no event. The owner's writer here keeps moving
        # each of 20,000 FLog markers between the two places of its pair, one in each half of
        # the file, so that the file holds 20,000 or 20,001 of them at every moment, and a
        # scan whose workers reach a pair's places at other moments counts some moves twice
        # or not at all: the second scan of the mapped bytes sees what the first did not,
        # and a run that completes reports what the file held.
        if os.geteuid() != 0:
            self.skipTest("the run goes as another user, which takes root")
        pairs = 20000
        spacing = b"\x00" * 1600
        content = (b"".join(b"[FLog::%05d\x00" % i + spacing for i in range(pairs)) +
                   b"".join(b"[XLog::%05d\x00" % i + spacing for i in range(pairs)))
        folder = self.target(content)
        os.chmod(folder, 0o777)  # the other user's output.txt
        os.chmod(os.path.join(folder, "output.txt"), 0o666)
        for report in self.complete_beside_a_writer("swap", folder, 6, as_nobody=True):
            sections = report_sections(report)
            self.assertIn(len(sections[b"FLOGS"]), (pairs, pairs + 1))
            for entry in sections[b"FLOGS"]:
                self.assertTrue(entry.startswith(b"[FLog::"), entry)
        # Unwritten, the same file is read twice to the same finds, and the run completes.
        result = run(["t.bin"], folder, as_nobody=True, stdout=subprocess.DEVNULL)
        self.assertEqual((result.status, result.err), (0, b""), result.describe())
        self.assertEqual(len(report_sections(result.report())[b"FLOGS"]), pairs)


class OtherFileSystems(Case):
    """A file system whose files may be written beside this kernel (FUSE, here a view of a
    folder): a lease would hold up the writers that pass through the view, but not those that
    write the folder behind it, so the stamp (taken afresh, not from the kernel's cache of the
    view's attributes) must tell of them."""

    def test_rewrite_beside_a_fuse_view_is_the_change_stop(self):
        backing, view = harness.fuse_view(self)
        folder = self.folder()
        behind, target = os.path.join(backing, "t.bin"), os.path.join(view, "t.bin")
        write(behind, ORIGINAL)
        past = time.time_ns() - 3600 * 10**9
        os.utime(behind, ns=(past, past))
        time.sleep(0.05)
        shown = b'"%s"' % target.encode()
        self.assertComplete(run([target], folder), shown, *ORIGINAL_RUN)
        # Rewritten behind the view, its last-write time set back, once the file is read or
        # once it is scanned: the kernel's attributes of the view's file stay as they were, and
        # only a stamp asked of the file system itself tells.
        for when in ["read", "scanned"]:
            with self.subTest(when):
                write(behind, ORIGINAL)
                os.utime(behind, ns=(past, past))
                time.sleep(0.05)
                write(os.path.join(folder, "output.txt"), harness.EARLIER)
                fired = os.path.join(folder, "shim-fired")
                env = shim_environment(self, target, when, "overwrite-keep-time", 0, "[XXXX::",
                                       fired, change=behind)
                result = run([target], folder, env=env)
                self.assertTrue(os.path.exists(fired),
                                f"the shim made no change\n{result.describe()}")
                os.remove(fired)
                self.assertChangeStop(result, shown)


class ReportRuns(Case):
    """One run at a time into output.txt: a second run waits for the first one's report and then
    replaces it whole."""

    def test_two_runs_at_once_leave_one_whole_report(self):
        # Reports of 40 MB, the second run started up to 80 ms after the first: both complete,
        # and output.txt is always the one report of one of them, never a mix.
        entries = [b"[FLog::%04d" % i + b"x" * 20000 for i in range(2000)]
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), b"".join(entry + b"\x00" for entry in entries))
        rng = random.Random(20261231)
        for trial in range(6):
            with self.subTest(trial=trial):
                delay = rng.uniform(0, 0.08)

                def later():
                    time.sleep(delay)
                    return run(["t.bin"], folder)

                self.assertOneWholeReport(
                    harness.side_by_side(lambda: run(["t.bin"], folder), later), entries)

    def test_a_run_that_comes_while_another_writes_waits_for_it(self):
        # The first run stops for 700 ms at its first write of output.txt, which it has emptied;
        # a second run that comes meanwhile waits until the first has closed the file, then
        # empties it and writes its own report whole.
        entries = [b"[FLog::%04d" % i + b"x" * 20000 for i in range(2000)]
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), b"".join(entry + b"\x00" for entry in entries))
        fired = os.path.join(folder, "shim-fired")
        env = shim_environment(self, "t.bin", "writing", "pause", 700, "", fired)
        first = subprocess.Popen([harness.PROGRAM, "t.bin"], cwd=folder, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not os.path.exists(fired) and first.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        second = run(["t.bin"], folder)
        self.assertEqual((first.wait(timeout=60), first.stderr.read()), (0, b""))
        self.assertTrue(os.path.exists(fired), "the first run never stopped at its report")
        self.assertEqual((second.status, second.err), (0, b""), second.describe())
        self.assertEqual(second.report(),
                         harness.report_text(entries, [], self.elapsed_of(second)))

    def test_a_run_waits_while_another_holds_the_report(self):
        # Another run's lock on output.txt (taken here as flogscan takes it) holds the report
        # back until it goes; the earlier report stays whole until then.
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), ORIGINAL)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        with open(os.path.join(folder, "output.txt"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            outcome = []
            thread = threading.Thread(target=lambda: outcome.append(run(["t.bin"], folder)))
            started = time.monotonic()
            thread.start()
            time.sleep(1)
            with open(os.path.join(folder, "output.txt"), "rb") as report:
                self.assertEqual(report.read(), harness.EARLIER)
            fcntl.flock(held, fcntl.LOCK_UN)
            thread.join()
        self.assertGreaterEqual(time.monotonic() - started, 1)
        self.assertComplete(outcome[0], b'"t.bin"', *ORIGINAL_RUN)


class WholeSecondTimes(Case):
    """On a file system that counts whole seconds, a write in the same second as the file's
    last one leaves its time as it was. Where writers cannot be kept out (no lease), a file
    written in the last moments is waited for until the clock has passed its time, so that a
    rewrite during the scan moves it; where they are, it is read at once."""

    def setUp(self):
        self.mount = harness.whole_second_folder(self)

    def fresh_run(self, action=None, watch=True):
        """Runs over a t.bin written just before the run, which the shim rewrites at the
        first bytes as "Parsing bytes..." is written; also gives the file's time and the
        time the run ended, in nanoseconds."""
        folder = self.folder()
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        target = os.path.join(self.mount, "t.bin")
        fired = os.path.join(folder, "shim-fired")
        # The clock wait is for files whose writers cannot be kept out: the lease is off.
        env = shim_environment(self, target, "read", action or "none", 0, "[XXXX::", fired,
                               watch, lease=False)
        write(target, ORIGINAL)
        written = os.stat(target).st_mtime_ns
        result = run([target], folder, env=env)
        ended = time.time_ns()
        self.assertEqual(written % 10**9, 0, "the file system keeps parts of a second")
        if action is not None:
            self.assertTrue(os.path.exists(fired), f"the shim made no change\n{result.describe()}")
        os.remove(target)
        return result, written, ended

    def test_file_written_just_now_is_waited_for(self):
        result, written, ended = self.fresh_run()
        self.assertComplete(result, b'"%s/t.bin"' % self.mount.encode(), *ORIGINAL_RUN)
        self.assertGreaterEqual(ended, written + 2 * 10**9)

    def test_file_written_just_now_is_read_at_once_under_the_lease(self):
        folder = self.folder()
        target = os.path.join(self.mount, "t.bin")
        write(target, ORIGINAL)
        written = os.stat(target).st_mtime_ns
        result = run([target], folder)
        ended = time.time_ns()
        self.assertComplete(result, b'"%s/t.bin"' % self.mount.encode(), *ORIGINAL_RUN)
        # Waited for, it would have ended no sooner than two seconds past the file's time.
        self.assertLess(ended, written + 2 * 10**9)
        os.remove(target)

    def test_rewrite_during_the_scan_is_the_change_stop(self):
        # Whether or not the last-write time is put back and the system signals the write, a
        # rewrite in the scan is the change stop: the clock has passed the file's times by then,
        # so the rewrite moves its status-change time, which no program can set back.
        for action, watch in itertools.product(["overwrite", "overwrite-keep-time"],
                                               [False, True]):
            with self.subTest(action=action, watch=watch):
                result, _, _ = self.fresh_run(action, watch)
                self.assertChangeStop(result, b'"%s/t.bin"' % self.mount.encode())

    def writing_run(self, writes, every):
        """Runs over a t.bin written just before the run while another program appends
        "[FLog::w" to it `writes` times, one every `every` seconds, from the start of the run
        on; gives the run and the bytes the file held when it ended."""
        folder = self.folder()
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        target = os.path.join(self.mount, "t.bin")
        write(target, ORIGINAL)
        env = no_lease_environment(self)
        stop = threading.Event()

        def append():
            for _ in range(writes):
                if stop.wait(every):
                    return
                with open(target, "ab") as more:
                    more.write(b"[FLog::w\x00")

        writer = threading.Thread(target=append)
        writer.start()
        try:
            result = run([target], folder, env=env)
        finally:
            stop.set()
            writer.join()
        with open(target, "rb") as final:
            content = final.read()
        os.remove(target)
        return result, content

    def test_write_during_the_wait_starts_it_again(self):
        # Written again half a second into the wait: nothing was read yet, so the wait begins
        # anew from the new time, and the run reads the file as it is once a whole wait passed
        # without a write.
        result, content = self.writing_run(1, 0.5)
        self.assertEqual(content, ORIGINAL + b"[FLog::w\x00")
        finds = ORIGINAL_RUN[1] + [(FLOG, 15139, 100)]
        self.assertComplete(result, b'"%s/t.bin"' % self.mount.encode(), 15148, finds,
                            [b"[FLog::head", b"[FLog::w"], [b"[DFLog::deep"] * 3)

    def test_file_still_being_written_is_the_read_stop(self):
        # Written to every 0.3 s for longer than the run waits in all: the read stop, within
        # the bound, nothing read, and the earlier report kept.
        started = time.monotonic()
        result, _ = self.writing_run(60, 0.3)
        took = time.monotonic() - started
        self.assertStop(result, harness.READ_STOP)
        self.assertEqual(result.err, b"flogscan: stopped at %s: the file is still being written\n"
                         % harness.READ_STOP.encode())
        self.assertEqual(result.out, b'Reading executable: "%s/t.bin"\n' % self.mount.encode())
        self.assertReport(result, harness.EARLIER)
        self.assertGreater(took, 8)
        self.assertLess(took, 14)


class Workers(Case):
    """How many workers a run takes, and what becomes of one that cannot be started."""

    SIZE = 64 << 20  # enough bytes for eight workers

    def workers_run(self, preexec_fn=None, **shim):
        folder = self.folder()
        data = bytearray(self.SIZE)
        offsets = [0, 9 << 20, 33 << 20, self.SIZE - 64]
        for offset in offsets:
            data[offset:offset + 9] = b"[FLog::w\x00"
        write(os.path.join(folder, "t.bin"), bytes(data))
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        threads = os.path.join(folder, "threads")
        env = harness.base_environment()
        library = harness.shim_library(self, failing_malloc="MEMORY_AFTER" in shim)
        env.update(LD_PRELOAD=library, E2E_SHIM_THREADS=threads,
                   **{"E2E_SHIM_" + name: str(value) for name, value in shim.items()})
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        result = run(["t.bin"], folder, env=env, preexec_fn=preexec_fn, timeout=60)
        with open(threads) as started:
            result.threads = int(started.read())
        finds = [(FLOG, offset, harness.percent(offset, self.SIZE)) for offset in offsets]
        return result, (self.SIZE, finds, [b"[FLog::w"] * 4, [])

    def helpers(self):
        """The threads a run starts beside its own: a worker per usable processor, 8 at most."""
        return min(len(os.sched_getaffinity(0)), 8) - 1

    def test_a_thread_that_cannot_start_leaves_its_share(self):
        for failing in [n for n in (1, 2, 4) if n <= self.helpers()]:
            with self.subTest(failing=failing):
                result, expected = self.workers_run(THREAD_FAILS=failing)
                self.assertComplete(result, b'"t.bin"', *expected)
                self.assertEqual(result.threads, failing - 1)

    def test_memory_that_runs_out_starting_workers_is_the_memory_stop(self):
        # Allocating the next worker fails once its predecessors are waiting to begin: they
        # are let go and waited for, and the run stops; it never waits for good.
        if sanitized(harness.PROGRAM):
            self.skipTest("a sanitized program allocates with its own allocator")
        for started in [n for n in (1, 2, 4) if n < self.helpers()]:
            with self.subTest(started=started):
                result, _ = self.workers_run(MEMORY_AFTER=started)
                self.assertStop(result, harness.MEMORY_STOP)
                self.assertReport(result, harness.EARLIER)

    def test_workers_follow_the_processors_the_run_may_use(self):
        allowed = sorted(os.sched_getaffinity(0))
        for count in [n for n in (1, 2) if n <= len(allowed)]:
            with self.subTest(processors=count):
                result, expected = self.workers_run(
                    preexec_fn=lambda: os.sched_setaffinity(0, allowed[:count]))
                self.assertComplete(result, b'"t.bin"', *expected)
                self.assertEqual(result.threads, count - 1)


class ResistingReport(Case):
    """output.txt that cannot be written: the stop comes after the summary and the notice."""

    def report_run(self, folder, **options):
        write(os.path.join(folder, "t.bin"), ORIGINAL, 0o644)
        return run(["t.bin"], folder, **options)

    def assertReportStop(self, result, os_error):
        super().assertReportStop(result, os_error, b'"t.bin"', *ORIGINAL_RUN)

    def test_read_only_report_keeps_its_content(self):
        folder = self.folder()
        report = os.path.join(folder, "output.txt")
        write(report, harness.EARLIER, 0o444)
        if os.geteuid() == 0:
            os.chown(folder, harness.NOBODY, harness.NOBODY)
            os.chown(report, harness.NOBODY, harness.NOBODY)
        result = self.report_run(folder, as_nobody=True)
        self.assertReportStop(result, errno.EACCES)
        self.assertReport(result, harness.EARLIER)

    def test_folder_that_cannot_be_written(self):
        folder = self.folder()
        locked = os.path.join(folder, "locked")
        os.mkdir(locked)
        result = self.report_run(locked, as_nobody=True,
                                 preexec_fn=lambda: os.chmod(locked, 0o555))
        self.assertReportStop(result, errno.EACCES)
        self.assertReport(result, None)

    def test_dangling_link_into_a_missing_folder(self):
        folder = self.folder()
        os.symlink("nowhere/report.txt", os.path.join(folder, "output.txt"))
        result = self.report_run(folder)
        self.assertReportStop(result, errno.ENOENT)
        self.assertEqual(os.readlink(os.path.join(folder, "output.txt")), "nowhere/report.txt")
        self.assertFalse(os.path.lexists(os.path.join(folder, "nowhere")))

    def test_dangling_link_is_written_through(self):
        # Creating output.txt follows the link: the report lands at its target.
        folder = self.folder()
        os.mkdir(os.path.join(folder, "elsewhere"))
        os.symlink("elsewhere/report.txt", os.path.join(folder, "output.txt"))
        result = self.report_run(folder)
        self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)
        self.assertTrue(os.path.islink(os.path.join(folder, "output.txt")))
        self.assertTrue(os.path.isfile(os.path.join(folder, "elsewhere", "report.txt")))

    def test_fifo_without_a_reader(self):
        # Nobody reads the FIFO that stands for output.txt: the open fails at once with the
        # system's error instead of waiting for a reader for good.
        folder = self.folder()
        os.mkfifo(os.path.join(folder, "output.txt"))
        result = self.report_run(folder, timeout=30)
        self.assertReportStop(result, errno.ENXIO)


class ForgedSystemFiles(Case):
    """The system's own files read as any input is: in a mount namespace of the test's own,
    /proc and the cgroup tree are replaced by folders of the test's making. A forged file that
    would hold the run (a FIFO), feed it for ever (a device) or make its numbers overflow
    changes no more than how many workers it takes; an entry under /proc that opens another
    file than the one its descriptor stands for is refused as a failed open."""

    def forged_run(self, proc, cgroup=None):
        """Runs over t.bin with `proc` bound over /proc and `cgroup` over /sys/fs/cgroup: each a
        {name: content} of the forged folder, the content bytes for a regular file, "fifo" for a
        FIFO, or ("link", TARGET) for a symbolic link."""
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), ORIGINAL)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        prelude = []
        for name, entries in [("proc", proc), ("cgroup", cgroup)]:
            if entries is None:
                continue
            forged = os.path.join(folder, "forged-" + name)
            for path, content in entries.items():
                where = os.path.join(forged, path)
                os.makedirs(os.path.dirname(where), exist_ok=True)
                if content == "fifo":
                    os.mkfifo(where)
                elif isinstance(content, tuple):
                    os.symlink(content[1], where)
                else:
                    write(where, content)
            prelude.append(f"mount --bind '{forged}' "
                           + ("/proc" if name == "proc" else "/sys/fs/cgroup"))
        return namespace_run(self, " && ".join(prelude), ["t.bin"], folder, timeout=60), folder

    def test_forged_cgroup_files_change_only_the_workers(self):
        unified = {"self/cgroup": b"0::/\n"}
        cases = [
            ("its cgroup a FIFO", {"self/cgroup": "fifo"}, None),
            ("its cgroup endless", {"self/cgroup": ("link", "/dev/zero")}, None),
            ("the quota a FIFO", unified, {"cgroup.controllers": b"cpu\n", "cpu.max": "fifo"}),
            ("the quota endless", unified,
             {"cgroup.controllers": b"cpu\n", "cpu.max": ("link", "/dev/zero")}),
        ]
        for name, proc, cgroup in cases:
            with self.subTest(name):
                result, _ = self.forged_run(proc, cgroup)
                self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)

    def test_descriptor_entry_that_opens_another_file_is_refused(self):
        # Every descriptor's entry leads to the target: the target opens as ever, but output.txt
        # is refused rather than the report written into the target.
        folder = self.folder()
        target = os.path.join(folder, "t.bin")
        write(target, ORIGINAL)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        forged_proc = os.path.join(folder, "forged-proc")
        for descriptor in range(3, 64):
            where = os.path.join(forged_proc, "self", "fd", str(descriptor))
            os.makedirs(os.path.dirname(where), exist_ok=True)
            os.symlink(target, where)
        result = namespace_run(self, f"mount --bind '{forged_proc}' /proc", ["t.bin"], folder,
                               timeout=60)
        self.assertReportStop(result, errno.ESTALE, b'"t.bin"', *ORIGINAL_RUN)
        self.assertReport(result, harness.EARLIER)
        with open(target, "rb") as unchanged:
            self.assertEqual(unchanged.read(), ORIGINAL)


def sanitized(program):
    """Whether the program carries a sanitizer runtime (AddressSanitizer's or
    ThreadSanitizer's), which reserves more address space than any limit these tests set,
    allocates with its own allocator and needs /proc."""
    with open(program, "rb") as binary:
        content = binary.read()
    return b"__asan_init" in content or b"__tsan_init" in content


class Memory(Case):
    """Runs under a limit on the address space: entries cost a few words each, and memory
    that cannot be had is a stop, never an abort."""

    def limited_run(self, data, room, **options):
        """Runs over `data` with `room` bytes of address space beyond the file and what the
        program takes for a run over an empty file."""
        if sanitized(harness.PROGRAM):
            self.skipTest("a sanitized program cannot run under an address-space limit")
        folder = self.folder()
        write(os.path.join(folder, "empty.bin"), b"")
        write(os.path.join(folder, "t.bin"), data)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        env = harness.base_environment()
        env.update(LD_PRELOAD=harness.shim_library(self), E2E_SHIM_PEAK=os.path.join(folder, "peak"))
        calibration = run(["empty.bin"], folder, env=env)
        self.assertEqual(calibration.status, 0, calibration.describe())
        with open(os.path.join(folder, "peak")) as peak:
            base = int(peak.read().split()[1]) * 1024
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        limit = base + len(data) + room

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        return run(["t.bin"], folder, env=env, preexec_fn=limited, **options)

    def test_overlapping_entries_cost_no_copies(self):
        # Every marker's entry runs to the one NUL, so the entries add up to 7k(k+1)/2 bytes
        # (31.5 MB here) from a file of 21 KB; held as positions they take 16 bytes each.
        k = 3000
        result = self.limited_run(b"[FLog::" * k + b"\x00", 8 << 20)
        self.assertEqual(result.status, 0, result.describe())
        flogs = [b"[FLog::" * (k - i) for i in range(k)]
        finds = [(FLOG, 7 * i, harness.percent(7 * i, 7 * k + 1)) for i in range(k)]
        self.assertComplete(result, b'"t.bin"', 7 * k + 1, finds, flogs, [])

    def test_finds_back_to_back(self):
        # Each find takes 8 bytes of the file. With room for 48 bytes a find (an entry and
        # the growth of its list) the run completes; with room for 8 it cannot, and stops.
        # Without room for the file itself, neither mapped nor read, the read fails.
        count = 250000
        data = b"[FLog::\x00" * count
        for room, outcome in [(48 * count, "complete"), (8 * count, "memory"),
                              (-len(data), "read")]:
            with self.subTest(room=room):
                result = self.limited_run(data, room, stdout=subprocess.DEVNULL)
                if outcome == "complete":
                    self.assertEqual((result.status, result.err), (0, b""), result.describe())
                    report = result.report()
                    elapsed = re.search(rb"\nTime taken: ([^\n]*)\n", report).group(1)
                    self.assertEqual(report, harness.report_text([b"[FLog::"] * count, [],
                                                                 elapsed))
                elif outcome == "memory":
                    self.assertStop(result, harness.MEMORY_STOP)
                    self.assertEqual(result.err, b"flogscan: stopped at %s: out of memory\n"
                                     % harness.MEMORY_STOP.encode())
                    self.assertReport(result, harness.EARLIER)
                else:
                    self.assertStop(result, harness.READ_STOP, errno.ENOMEM)
                    self.assertReport(result, harness.EARLIER)

    def test_each_worker_takes_little_room(self):
        # Under a limit on the address space at which the run completes on one worker, it
        # completes on as many as the processors allow: each worker beyond the first needs its
        # stack and little else (16 MiB is room to spare), not an allocator's arena of its own.
        if sanitized(harness.PROGRAM):
            self.skipTest("a sanitized program cannot run under an address-space limit")
        allowed = sorted(os.sched_getaffinity(0))
        helpers = min(len(allowed), 8) - 1
        if helpers == 0:
            self.skipTest("one processor: one worker")
        folder = self.folder()
        # An entry of 150 MiB, copied once the workers have ended, and finds after it. Arenas
        # of the workers' own, taken while the scan still had room, would leave none for it.
        data = b"[FLog::big" + b"x" * (150 << 20) + b"\x00" + b"".join(
            b"[DFLog::%05d\x00" % i + b"." * 2000 for i in range(4000))
        write(os.path.join(folder, "t.bin"), data)
        peak, threads = os.path.join(folder, "peak"), os.path.join(folder, "threads")
        env = harness.base_environment()
        env.update(LD_PRELOAD=harness.shim_library(self), E2E_SHIM_PEAK=peak,
                   E2E_SHIM_THREADS=threads)
        one = run(["t.bin"], folder, env=env, stdout=subprocess.DEVNULL,
                  preexec_fn=lambda: os.sched_setaffinity(0, allowed[:1]))
        self.assertEqual(one.status, 0, one.describe())
        with open(peak) as kept:
            limit = int(kept.read().split()[1]) * 1024 + helpers * (16 << 20)

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        result = run(["t.bin"], folder, env=env, stdout=subprocess.DEVNULL, preexec_fn=limited)
        self.assertEqual((result.status, result.err), (0, b""), result.describe())
        with open(threads) as started:
            self.assertEqual(int(started.read()), helpers)
        self.assertIn(b"\nFLogs found: 1\nDFLogs found: 4000\n", result.report())


def namespace_run(test, prelude, args, folder, timeout=120):
    """Runs flogscan with `args` in `folder`, in a mount namespace of its own in which the shell
    commands `prelude` have run first (mounts that hide or forge the system's own files).
    Skipped where that takes what the test does not have."""
    if os.geteuid() != 0:
        test.skipTest("a mount namespace of one's own takes root")
    if sanitized(harness.PROGRAM):
        test.skipTest("a sanitizer runtime warns on standard error without the system's /proc")
    unshare = harness.need("unshare")
    private = [unshare, "--mount", "--propagation", "private"]
    if subprocess.run(private + ["true"], capture_output=True).returncode != 0:
        test.skipTest("no mount namespace to be had here")
    process = subprocess.run(private + ["sh", "-c", prelude + ' && exec "$0" "$@"',
                                        harness.PROGRAM, *args],
                             cwd=folder, env=harness.base_environment(), stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=timeout)
    return harness.Run(process.returncode, process.stdout, process.stderr, folder)


# What hides /proc, as in a bare container.
HIDE_PROC = "mount -t tmpfs none /proc && [ ! -e /proc/self ]"


class AwkwardSurroundings(Case):
    """Sound but unusual surroundings: the run completes as anywhere else."""

    def test_leased_file_is_waited_for(self):
        # Another program holds a lease on the file, as a file server does for a client that
        # caches it: the open breaks the lease and waits until its holder lets go, as any
        # program's open does, instead of failing at once; with /proc and without it.
        delay = 0.5
        cases = [("the target", "t.bin", "write"), ("output.txt", "output.txt", "read")]
        for (name, leased, kind), proc in itertools.product(cases, [True, False]):
            with self.subTest(name, proc=proc):
                folder = self.folder()
                write(os.path.join(folder, "t.bin"), ORIGINAL)
                write(os.path.join(folder, "output.txt"), harness.EARLIER)
                holder = subprocess.Popen(
                    [sys.executable, os.path.join(HERE, "lease_holder.py"),
                     os.path.join(folder, leased), kind, str(delay)], stdout=subprocess.PIPE)
                self.addCleanup(holder.wait)
                self.addCleanup(holder.kill)
                self.addCleanup(holder.stdout.close)
                first = holder.stdout.readline()
                if first.startswith(b"refused") and not harness.on_ci():
                    self.skipTest(f"no lease to be had here: {first!r}")
                self.assertEqual(first, b"held\n")
                started = time.monotonic()
                if proc:
                    result = run(["t.bin"], folder)
                else:
                    result = namespace_run(self, HIDE_PROC, ["t.bin"], folder)
                waited = time.monotonic() - started
                self.assertEqual(holder.stdout.read(), b"broken\nreleased\n", result.describe())
                self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)
                self.assertGreaterEqual(waited, delay)

    def test_without_proc(self):
        # No /proc is mounted (a bare container): the target and output.txt are opened by
        # their paths, as they would be without a kind to tell.
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), ORIGINAL)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        result = namespace_run(self, HIDE_PROC, ["t.bin"], folder)
        self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)

    def test_non_blocking_output_with_a_slow_reader(self):
        # Whoever set up the pipe left it non-blocking; the reader falls behind for a while.
        # A full pipe is no failure: the run waits for room and goes on.
        count = 100000
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), b"[FLog::n\x00" * count)
        reading, writing = os.pipe()
        flags = fcntl.fcntl(writing, fcntl.F_GETFL)
        fcntl.fcntl(writing, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        chunks = []

        def slow_reader():
            time.sleep(0.5)
            with os.fdopen(reading, "rb") as pipe:
                while True:
                    chunk = pipe.read1(4096)
                    if not chunk:
                        break
                    chunks.append(chunk)

        reader = threading.Thread(target=slow_reader)
        reader.start()
        try:
            result = run(["t.bin"], folder, stdout=writing)
        finally:
            os.close(writing)
            reader.join()
        result.out = b"".join(chunks)
        finds = [(FLOG, 9 * i, harness.percent(9 * i, 9 * count)) for i in range(count)]
        self.assertComplete(result, b'"t.bin"', 9 * count, finds, [b"[FLog::n"] * count, [])

    def test_working_folder_deeper_than_path_max(self):
        # The system gives the working folder's path at any depth; nothing else bounds it.
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), b"[FLog::deep\x00")
        names = ["d" * 200 + "%02d" % i for i in range(25)]  # 5,000 bytes and more
        # Removed by descriptors, as no path to its depth can be handed to the system.
        self.addCleanup(shutil.rmtree, os.path.join(folder, names[0]))
        descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for name in names:
                os.mkdir(name, dir_fd=descriptor)
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=descriptor)
                os.close(descriptor)
                descriptor = inner
        finally:
            os.close(descriptor)

        def enter():
            os.chdir(folder)
            for name in names:
                os.chdir(name)

        result = run([os.path.join(folder, "t.bin")], None, preexec_fn=enter)
        self.assertEqual(result.status, 0, result.describe())
        self.assertEqual(result.err, b"")
        self.assertIn(b"\nFLogs found: 1\n", result.out)
        deepest = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for name in names:
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=deepest)
                os.close(deepest)
                deepest = inner
            report = os.open("output.txt", os.O_RDONLY, dir_fd=deepest)
            with os.fdopen(report, "rb") as found:
                self.assertIn(b"\n[FLog::deep\n--- FLOGS END ---", found.read())
        finally:
            os.close(deepest)
