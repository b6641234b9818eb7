"""Faults around a run: the target changing under it and a report file that resists.

The target is changed at a chosen moment by a small library preloaded into the program
(shim.c), as another process could change it. Each case states what becomes of an earlier
output.txt.
"""

import atexit
import errno
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Case, complete_stdout, run, write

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

_shim = None


def round_half_away(position, length):
    """The read percentage of a position, as the program computes it."""
    share = position / length * 100.0
    return int(share + 0.5)


def shim(test):
    """The preloadable library, built once per test process."""
    global _shim
    if _shim is None:
        compiler = harness.need("cc")
        folder = tempfile.mkdtemp(prefix="flogscan-e2e-shim-")
        atexit.register(shutil.rmtree, folder, True)
        library = os.path.join(folder, "shim.so")
        built = subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", library,
                                os.path.join(HERE, "shim.c"), "-ldl"], capture_output=True)
        test.assertEqual(built.returncode, 0, built.stderr.decode(errors="replace"))
        _shim = library
    return _shim


class TargetChanges(Case):
    def changed_run(self, when, action, at=0, text="other.bin", content=ORIGINAL):
        """Runs over t.bin holding `content` while the shim changes it at `when`."""
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), content)
        write(os.path.join(folder, "other.bin"), OTHER)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        fired = os.path.join(folder, "shim-fired")
        env = harness.base_environment()
        env.update(LD_PRELOAD=shim(self), E2E_SHIM_TARGET="t.bin", E2E_SHIM_WHEN=when,
                   E2E_SHIM_ACTION=action, E2E_SHIM_AT=str(at),
                   E2E_SHIM_WITH=text, E2E_SHIM_FIRED=fired)
        # A sanitized build must accept a library loaded before its runtime.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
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

    def test_grown_after_its_size_was_taken_is_read_to_its_end(self):
        # The size taken first is only a guess: what was added before the read is read too.
        result = self.changed_run("sized", "append", text="[DFLog::grown")
        length, finds, flogs, dflogs = ORIGINAL_RUN
        grown_length = length + len("[DFLog::grown")
        finds = [(kind, position, round_half_away(position, grown_length))
                 for kind, position, _ in finds] + [(DFLOG, length, 100)]
        self.assertComplete(result, b'"t.bin"', grown_length, finds, flogs,
                            dflogs + [b"[DFLog::grown"])

    def test_replaced_or_removed_once_open(self):
        # The open file is the old one, whatever now stands at its name.
        for when in ["sized", "read"]:
            for action in ["replace", "remove"]:
                with self.subTest(when=when, action=action):
                    result = self.changed_run(when, action)
                    self.assertComplete(result, b'"t.bin"', *ORIGINAL_RUN)

    def test_truncated_after_its_size_was_taken(self):
        # Either the shortfall is a failed read (nothing scanned, the earlier report kept) or
        # the run scans exactly the bytes that are left; never a death by signal.
        result = self.changed_run("sized", "truncate", at=100)
        self.assertIn(result.status, (0, 101), result.describe())
        if result.status == 101:
            self.assertStopBeforeScan(result, harness.READ_STOP, None)
        else:
            self.assertComplete(result, b'"t.bin"', *HEAD_RUN)

    def test_changed_after_the_read_ends_in_order(self):
        # Whatever comes of a late change, it is a finished run or a stop, not a signal.
        for action, at, text in [("truncate", 0, ""), ("overwrite", 12, "[DFLog::late")]:
            with self.subTest(action):
                result = self.changed_run("read", action, at=at, text=text)
                self.assertIn(result.status, (0, 101), result.describe())
                if result.status == 101:
                    self.assertStop(result, harness.READ_STOP)
                    self.assertReport(result, harness.EARLIER)

    def test_truncated_after_the_read_is_the_read_stop(self):
        # The content is mapped, so a file cut short while it is scanned has lost bytes the
        # scan still needs: that is a failed read, and the earlier report stays as it was. A
        # file of 16 MiB is shared out among several workers, every one of which meets lost
        # pages; the diagnostic still comes once, and nothing after it.
        for content in [ORIGINAL, ORIGINAL + bytes(16 << 20) + ORIGINAL]:
            with self.subTest(size=len(content)):
                result = self.changed_run("read", "truncate", content=content)
                self.assertStop(result, harness.READ_STOP)
                self.assertTrue(result.out.endswith(b"Parsing bytes...\n"), result.describe())
                self.assertReport(result, harness.EARLIER)


class ResistingReport(Case):
    """output.txt that cannot be written: the stop comes after the summary and the notice."""

    def report_run(self, folder, **options):
        write(os.path.join(folder, "t.bin"), ORIGINAL, 0o644)
        return run(["t.bin"], folder, **options)

    def assertReportStop(self, result, os_error):
        self.assertStop(result, harness.REPORT_STOP, os_error)
        elapsed = self.elapsed_of(result)
        self.assertEqual(result.out, complete_stdout(b'"t.bin"', *ORIGINAL_RUN, elapsed))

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
