"""Where flogscan.exe holds its console window open at exit, waiting for Enter: on every way
out of both roads where Explorer started it (its parent runs explorer.exe) and the console is
its own and has a window; nowhere else (a console window that another program gave it, the
Wine user's terminal, a console it shares, one without a window, anything redirected)."""

import os

import harness
from wine import PROMPT, Case, Consoles, DialogCase, spelled

# The ways out of the argument road, as a file dropped on flogscan.exe takes it: (name, the
# argument, whether output.txt is a folder, what precedes the prompt, the exit status). The
# name that is not a file shows that a console window gets non-ASCII text whole.
NOT_A_FILE = "\u0416\u0443\u043a \u00e9\u00e8.exe"
ARGUMENT_WAYS_OUT = [
    ("complete run", "fixture.exe", False, "Writing results to output.txt...\n", 0),
    ("not a file", NOT_A_FILE, False, NOT_A_FILE + " is not a file, cannot continue.\n", 1),
    ("stop", "fixture.exe", True, "flogscan: stopped at %s: " % harness.REPORT_STOP, 101),
]


class ArgumentRoad(Case, Consoles):
    """The argument road holds its console at exit exactly where Explorer started the process
    in a console window of its own."""

    def prepare_report(self, as_folder):
        """No output.txt, or a folder in its place."""
        report = os.path.join(self.dir, "output.txt")
        if os.path.isdir(report):
            os.rmdir(report)
        elif os.path.exists(report):
            os.remove(report)
        if as_folder:
            os.mkdir(report)

    def assert_report_written(self, status):
        self.assertEqual(os.path.isfile(os.path.join(self.dir, "output.txt")), status == 0)

    def test_drop_in_explorer_waits_on_every_way_out(self):
        shell = self.shell()
        for name, argument, report_folder, before, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.start_in_window('flogscan "%s"' % argument, launcher=shell)
                self.assert_held_in_window(before, status)
                self.assert_report_written(status)

    def test_window_that_a_program_gives_never_waits(self):
        for name, argument, report_folder, _, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.start_in_window('flogscan "%s"' % argument)
                self.assert_ended_in_window(status)
                self.assert_report_written(status)

    def test_terminal_never_waits(self):
        for name, argument, report_folder, before, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.start_on_terminal(argument)
                self.assert_not_held(before, status)

    def test_shared_console_never_waits(self):
        shell = self.shell()
        for name, argument, report_folder, before, status in ARGUMENT_WAYS_OUT:
            # A child of Explorer's that shares its parent's console, and a command of `cmd /c`.
            starts = {"explorer.exe": ((shell,), spelled('flogscan "%s"' % argument)),
                      "cmd /c": (("cmd", "/c"), argument)}
            for start, (through, given) in starts.items():
                with self.subTest(name, start=start):
                    self.prepare_report(report_folder)
                    self.start_on_terminal(given, through=through)
                    self.assert_not_held(before, status)

    def test_console_without_a_window_never_waits(self):
        shell = self.shell()
        for name, argument, report_folder, _, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.launch_without_window('flogscan "%s"' % argument, launcher=shell)
                self.assertEqual(self.process.wait(timeout=60), status)
                self.assert_report_written(status)

    def test_redirected_runs_never_wait(self):
        shell = self.shell()
        redirected = os.path.join(self.dir, "redirected")
        for option in ["--input", "--output"]:
            with self.subTest(option):
                harness.write(redirected, b"")
                self.start_in_window('flogscan "fixture.exe"', launcher=shell,
                                     redirect=(option, redirected))
                self.assert_ended_in_window(0)
                self.assert_report_written(0)
        # Standard output went to the file last: the prompt would be there.
        with open(redirected, "rb") as written:
            output = written.read().decode()
        self.assertIn("Writing results to output.txt...\n", output)
        self.assertNotIn(PROMPT, output)


class DialogRoad(DialogCase, Consoles):
    """The dialog road, as a double-click takes it, holds its console at exit on every way out
    where Explorer started the process in a console window of its own, and nowhere else."""

    def cancel(self):
        self.press(self.wait_window("Open File"), "Escape")
        self.press(self.wait_window("Error"), "Return")

    def pick(self):
        self.press(self.wait_window("Open File"), "Return", text="fixture.exe")

    def test_double_click_in_explorer_waits_on_every_way_out(self):
        shell = self.shell()
        # (what the user does, what precedes the prompt, the exit status)
        for name, act, before, status in [
            ("cancel", self.cancel, "Usage: ", 1),
            ("complete run", self.pick, "Writing results to output.txt...\n", 0),
            ("stop", self.pick, "flogscan: stopped at %s: " % harness.REPORT_STOP, 101),
        ]:
            with self.subTest(name):
                if status == 101:
                    os.mkdir(os.path.join(self.dir, "output.txt"))
                self.start_in_window("flogscan", launcher=shell)
                act()
                self.assert_held_in_window(before, status)
                if status == 0:
                    os.remove(os.path.join(self.dir, "output.txt"))

    def test_terminal_shared_console_and_console_without_a_window_never_wait(self):
        self.start_on_terminal()
        self.cancel()
        self.assert_not_held("Usage: ", 1)
        self.start_on_terminal(through=("cmd", "/c"))
        self.cancel()
        self.assert_not_held("Usage: ", 1)
        self.launch_without_window("flogscan", launcher=self.shell())
        self.cancel()
        self.assertEqual(self.process.wait(timeout=60), 1)

    def test_redirected_runs_never_wait(self):
        shell = self.shell()
        redirected = os.path.join(self.dir, "redirected")
        for option in ["--input", "--output"]:
            with self.subTest(option):
                harness.write(redirected, b"")
                self.start_in_window("flogscan", launcher=shell, redirect=(option, redirected))
                self.cancel()
                self.assert_ended_in_window(1)
        # Standard output went to the file last: the prompt would be there.
        with open(redirected, "rb") as written:
            output = written.read().decode()
        self.assertIn("Opening a file dialog prompt", output)
        self.assertNotIn(PROMPT, output)
