"""flogscan.exe given its one argument, under Wine: console lines, report, paths in both
forms, the console stop, the report stops, a target changed during the progress lines, and one
rewritten during the scan on a file system of whole seconds."""

import os
import subprocess
import time

import harness
from wine import (DFLOG, FIXTURE, FIXTURE_RUN, FLOG, Case, exe, quoted, run_output, wine,
                  windows_path)

# The fixture rewritten in place with "[XXXX::" over its first marker: the same size, one find
# less.
REWRITTEN_RUN = (65, harness.finds_at(65, (FLOG, 14), (DFLOG, 33), (FLOG, 48)),
                 [b"[FLog::Beta] ready", b"[FLog::Alpha]"], [b"[DFLog::Gamma]"])


class ArgumentRoad(Case):
    def test_complete_run_on_an_absolute_path(self):
        path = windows_path(self.fixture)
        self.assert_complete_run(self.flogscan(path), quoted(path))

    def test_path_forms_of_letters_marks_and_apostrophes(self):
        # (folder, file name): the quoted form escapes the apostrophe and the combining
        # mark, the plain form shows both as they are; letters stay letters in both.
        for folder, name in [("\u00dcn\u00efc\u00f6d\u00e9 \u0416\u0443\u043a", "f\u00efl\u00e9.exe"),
                             ("it's", "e\u0301.exe"),
                             ("l'\u00e9t\u00e9", "caf\u0435\u0301's.exe")]:
            with self.subTest(folder=folder, name=name):
                target = self.make_file(os.path.join(self.dir, folder), name)
                path = windows_path(target)
                self.assert_complete_run(self.flogscan(path), quoted(path))
                os.remove(os.path.join(self.dir, "output.txt"))
                missing = windows_path(os.path.join(self.dir, folder, "no " + name))
                self.assert_not_a_file(self.flogscan(missing), missing)

    def test_verbatim_prefix_is_used_and_not_shown(self):
        path = windows_path(self.fixture)
        self.assert_complete_run(self.flogscan("\\\\?\\" + path), quoted(path))

    def test_path_longer_than_260_units(self):
        folder = self.dir
        while len(windows_path(folder)) < 300:
            folder = os.path.join(folder, "a-rather-long-folder-name-%d" % len(folder))
        os.makedirs(folder)
        target = self.make_file(folder, "deep fixture.exe")
        path = windows_path(target)
        self.assertGreater(len(path), 260)
        self.assert_complete_run(self.flogscan(path), quoted(path))
        os.remove(os.path.join(self.dir, "output.txt"))
        self.assert_not_a_file(self.flogscan(windows_path(folder)), windows_path(folder))

    def test_relative_and_driveless_arguments_are_shown_as_typed(self):
        os.makedirs(os.path.join(self.dir, "sub"))
        rooted = windows_path(self.fixture)[2:]  # \...\fixture.exe, on the current drive
        for argument in ["fixture.exe", "sub\\..\\fixture.exe", "sub/../fixture.exe", rooted]:
            with self.subTest(argument=argument):
                self.assert_complete_run(self.flogscan(argument), quoted(argument))

    def test_not_a_file(self):
        missing = windows_path(os.path.join(self.dir, "missing.exe"))
        for argument, plain in [(windows_path(self.dir), windows_path(self.dir)),
                                (missing, missing), ("sub-folder", "sub-folder"), ("", "")]:
            with self.subTest(argument=argument):
                os.makedirs(os.path.join(self.dir, "sub-folder"), exist_ok=True)
                self.assert_not_a_file(self.flogscan(argument), plain)

    def test_links_are_followed(self):
        os.symlink(self.fixture, os.path.join(self.dir, "to-fixture.exe"))
        os.symlink(self.dir, os.path.join(self.dir, "to-folder"))
        os.symlink(os.path.join(self.dir, "gone.exe"), os.path.join(self.dir, "to-nothing.exe"))
        self.assert_complete_run(self.flogscan("to-fixture.exe"), quoted("to-fixture.exe"))
        os.remove(os.path.join(self.dir, "output.txt"))
        for name in ["to-folder", "to-nothing.exe"]:
            with self.subTest(name=name):
                self.assert_not_a_file(self.flogscan(name), name)

    def test_earlier_longer_report_is_replaced_whole(self):
        with open(os.path.join(self.dir, "output.txt"), "wb") as old:
            old.write(b"x" * 5000)
        self.assert_complete_run(self.flogscan("fixture.exe"), quoted("fixture.exe"))

    def test_earlier_report_as_the_target(self):
        # The mapped target must let go of the file before output.txt, the same file, is
        # emptied; its entries are written all the same.
        self.make_file(self.dir, "output.txt")
        self.assert_complete_run(self.flogscan("output.txt"), quoted("output.txt"))

    def test_report_that_is_a_folder_stops_the_run(self):
        os.mkdir(os.path.join(self.dir, "output.txt"))
        result = self.flogscan("fixture.exe")
        self.assertReportStop(result, 5, b'"fixture.exe"', *FIXTURE_RUN)
        self.assertIn(b"kind permission denied", result.err)
        self.assertTrue(os.path.isdir(os.path.join(self.dir, "output.txt")))

    def test_read_only_report_stops_the_run_and_keeps_its_content(self):
        report = self.make_file(self.dir, "output.txt", b"an earlier report")
        os.chmod(report, 0o444)  # FILE_ATTRIBUTE_READONLY, as Wine shows it
        if os.geteuid() == 0:
            # Root writes a file whatever its mode, and so would Wine run as root: the file is
            # made immutable as well, which stops root too.
            if subprocess.run(["chattr", "+i", report], stderr=subprocess.DEVNULL).returncode:
                self.skipTest("running as root, and chattr +i is not available here")
            self.addCleanup(subprocess.run, ["chattr", "-i", report])
        result = self.flogscan("fixture.exe")
        self.assertReportStop(result, 5, b'"fixture.exe"', *FIXTURE_RUN)
        self.assertIn(b': cannot create or empty "output.txt": ', result.err)
        self.assertIn(b"kind permission denied", result.err)
        with open(report, "rb") as kept:
            self.assertEqual(kept.read(), b"an earlier report")

    def test_output_redirected_to_a_file_is_utf8(self):
        target = self.make_file(os.path.join(self.dir, "\u0416\u0443\u043a \u00e9"), "\u00fc.exe")
        path = windows_path(target)
        captured = os.path.join(self.dir, "stdout.bin")
        with open(captured, "wb") as stdout:
            result = self.flogscan(path, stdout=stdout)
        self.assertEqual(result.status, 0)
        with open(captured, "rb") as stdout:
            data = stdout.read()
        self.assertIn("\u0416\u0443\u043a \u00e9\\\\\u00fc.exe".encode("utf-8"), data)
        self.assertEqual(data, run_output(quoted(path), self.elapsed_in(data)))

    def test_standard_output_that_cannot_be_written_stops_the_run(self):
        with open("/dev/full", "wb") as full:
            result = self.flogscan("fixture.exe", stdout=full)
        self.assertStop(result, harness.STDOUT_STOP, 112)
        self.assertIn(b"kind storage full", result.err)
        self.assertReport(result, None)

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

    def test_command_line_entry_with_a_lone_surrogate_stops_before_any_output(self):
        for command_line in ["flogscan x\ud800y", "flogscan fixture.exe \udc00",
                             "flog\udbffscan fixture.exe"]:
            with self.subTest(command_line=command_line.encode("utf-16-le", "surrogatepass")):
                result = self.launch(command_line)
                self.assertStop(result, harness.ARGUMENT_STOP)
                self.assertEqual(result.out, b"")
                self.assertRegex(result.err, rb"\\u\{d[89a-f][0-9a-f]{2}\}")
                self.assertReport(result, None)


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
