"""Memcheck over whole runs: complete ones, an orderly end and stops, each with the same exact
checks as without it. A finding makes valgrind exit 99 in place of the program's status."""

import glob
import os
import shutil
import tempfile
import unittest

import harness
import test_dialog
import test_endings
import test_runs

VALGRIND_ERROR = 99


class UnderMemcheck(unittest.TestCase):
    """Each case is a case of another group, with the program run under valgrind."""

    def check(self, case_class, name):
        valgrind = harness.need("valgrind")
        logs = tempfile.mkdtemp(prefix="flogscan-e2e-valgrind-")
        self.addCleanup(shutil.rmtree, logs, True)
        harness.WRAPPER[:] = [valgrind, "--error-exitcode=%d" % VALGRIND_ERROR,
                              "--leak-check=full", "--log-file=" + os.path.join(logs, "%p.log"),
                              "--"]
        try:
            result = unittest.TestResult()
            case_class(name).run(result)
        finally:
            harness.WRAPPER[:] = []
        self.assertEqual(result.testsRun, 1)
        self.assertEqual(result.skipped, [])
        problems = [text for _, text in result.failures + result.errors]
        found_logs = sorted(glob.glob(os.path.join(logs, "*.log")))
        self.assertNotEqual(found_logs, [], "the program did not run under valgrind")
        if problems:
            for log in found_logs:
                with open(log, errors="replace") as found:
                    problems.append(found.read())
        self.assertEqual(problems, [], "\n".join(problems))

    def test_worked_example(self):
        self.check(test_runs.CompleteRuns, "test_worked_example")

    def test_thousands_of_finds(self):
        self.check(test_runs.CompleteRuns, "test_thousands_of_finds")

    def test_not_a_file(self):
        self.check(test_endings.NotAFile, "test_plain_form_keeps_the_letters")

    def test_headless_dialog_road(self):
        self.check(test_dialog.DialogRoad, "test_headless_without_a_working_dialog")

    def test_report_stops(self):
        self.check(test_endings.Stops, "test_report_is_a_directory")
        self.check(test_endings.Stops, "test_report_on_a_full_disk")

    def test_read_stop(self):
        self.check(test_endings.Stops, "test_read_that_fails_after_the_open")

    def test_broken_pipe(self):
        self.check(test_endings.ConsoleFailures, "test_pipe_closed_after_the_first_line")
