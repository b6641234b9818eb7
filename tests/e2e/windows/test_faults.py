"""The target of flogscan.exe changed under a run, under Wine: during the progress lines,
which changes nothing of the run, and during the scan on a file system of whole seconds."""

import os
import subprocess
import time

import harness
from wine import DFLOG, FIXTURE_RUN, FLOG, Case, exe, quoted, wine, windows_path

# The fixture rewritten in place with "[XXXX::" over its first marker: the same size, one find
# less.
REWRITTEN_RUN = (65, harness.finds_at(65, (FLOG, 14), (DFLOG, 33), (FLOG, 48)),
                 [b"[FLog::Beta] ready", b"[FLog::Alpha]"], [b"[DFLog::Gamma]"])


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
    last one leaves its time as it was, and Wine gives no signal of writes of its own: a file
    written in the last moments is waited for until the clock has passed its time, so that a
    rewrite during the scan moves it. The shim, preloaded into Wine, rewrites the target as
    "Parsing bytes..." is written."""

    def setUp(self):
        super().setUp()
        self.mount = harness.whole_second_folder(self)

    def fresh_run(self, action=None):
        """Runs over a fixture written just before the run; also gives the file's time and the
        time the run ended, in nanoseconds."""
        target = os.path.join(self.mount, "fresh.exe")
        fired = os.path.join(self.dir, "shim-fired")
        env = harness.base_environment()
        env.update(LD_PRELOAD=harness.shim_library(self), E2E_SHIM_TARGET=target,
                   E2E_SHIM_WHEN="read", E2E_SHIM_ACTION=action or "none", E2E_SHIM_AT="2",
                   E2E_SHIM_WITH="[XXXX::", E2E_SHIM_FIRED=fired)
        self.make_file(self.mount, "fresh.exe")
        written = os.stat(target).st_mtime_ns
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

    def test_rewrite_during_the_scan(self):
        # A rewrite that moves the time is the change stop. One whose time is put back leaves
        # nothing to tell it by where the system gives no signal: the rewrite landed before the
        # scan, which reports that one version whole.
        shown = quoted(windows_path(self.mount) + "\\fresh.exe").encode()
        for action in ["overwrite", "overwrite-keep-time"]:
            with self.subTest(action):
                harness.write(os.path.join(self.dir, "output.txt"), harness.EARLIER)
                result, _, _ = self.fresh_run(action)
                if action == "overwrite":
                    self.assertChangeStop(result, shown)
                else:
                    self.assertComplete(result, shown, *REWRITTEN_RUN)
