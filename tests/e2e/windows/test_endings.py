"""Ways a run of flogscan.exe ends short of a report, under Wine: the file test (status 1) and
the stops (status 101). Each case states what becomes of an earlier output.txt."""

import os
import subprocess

import harness
from wine import FIXTURE_RUN, Case, windows_path


class Endings(Case):
    def test_not_a_file(self):
        missing = windows_path(os.path.join(self.dir, "missing.exe"))
        for argument, plain in [(windows_path(self.dir), windows_path(self.dir)),
                                (missing, missing), ("sub-folder", "sub-folder"), ("", "")]:
            with self.subTest(argument=argument):
                os.makedirs(os.path.join(self.dir, "sub-folder"), exist_ok=True)
                self.assert_not_a_file(self.flogscan(argument), plain)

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

    def test_standard_output_that_cannot_be_written_stops_the_run(self):
        with open("/dev/full", "wb") as full:
            result = self.flogscan("fixture.exe", stdout=full)
        self.assertStop(result, harness.STDOUT_STOP, 112)
        self.assertIn(b"kind storage full", result.err)
        self.assertReport(result, None)

    def test_command_line_entry_with_a_lone_surrogate_stops_before_any_output(self):
        for command_line in ["flogscan x\ud800y", "flogscan fixture.exe \udc00",
                             "flog\udbffscan fixture.exe"]:
            with self.subTest(command_line=command_line.encode("utf-16-le", "surrogatepass")):
                result = self.launch(command_line)
                self.assertStop(result, harness.ARGUMENT_STOP)
                self.assertEqual(result.out, b"")
                self.assertRegex(result.err, rb"\\u\{d[89a-f][0-9a-f]{2}\}")
                self.assertReport(result, None)
