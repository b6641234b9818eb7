"""Where flogscan.exe holds its console window open at exit, waiting for Enter: on every way
out where the console is its own and has a window (as Explorer opens it), on both roads, and
nowhere else (a console it shares, one without a window, anything redirected)."""

import os
import subprocess

import harness
from wine import PROMPT, Case, DialogCase, OnTerminal


# The ways out of the argument road, as a file dropped on flogscan.exe takes it: (name, the
# argument, whether output.txt is a folder, what precedes the prompt, the exit status). The
# name that is not a file shows that a console window gets non-ASCII text whole.
NOT_A_FILE = "\u0416\u0443\u043a \u00e9\u00e8.exe"
ARGUMENT_WAYS_OUT = [
    ("complete run", "fixture.exe", False, "Writing results to output.txt...\n", 0),
    ("not a file", NOT_A_FILE, False, NOT_A_FILE + " is not a file, cannot continue.\n", 1),
    ("stop", "fixture.exe", True, "flogscan: stopped at %s: " % harness.REPORT_STOP, 101),
]


class HoldAtExit(Case, OnTerminal):
    """The argument road holds its console at exit exactly where that console is the process's
    own and has a window."""

    def prepare_report(self, as_folder):
        """No output.txt, or a folder in its place."""
        report = os.path.join(self.dir, "output.txt")
        if os.path.isdir(report):
            os.rmdir(report)
        elif os.path.exists(report):
            os.remove(report)
        if as_folder:
            os.mkdir(report)

    def test_console_of_its_own_waits_on_every_way_out(self):
        for name, argument, report_folder, before, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.start_on_terminal(argument)
                self.assert_held(before, status)

    def test_shared_console_never_waits(self):
        for name, argument, report_folder, before, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.start_on_terminal(argument, through=("cmd", "/c"))
                self.assert_not_held(before, status)

    def test_console_without_a_window_never_waits(self):
        for name, argument, report_folder, _, status in ARGUMENT_WAYS_OUT:
            with self.subTest(name):
                self.prepare_report(report_folder)
                self.launch_without_window('flogscan "%s"' % argument)
                self.assertEqual(self.process.wait(timeout=60), status)
                self.assertEqual(os.path.isfile(os.path.join(self.dir, "output.txt")),
                                 status == 0)

    def test_redirected_runs_never_wait(self):
        for name in ["standard input", "standard output"]:
            with self.subTest(name):
                with open(os.path.join(self.dir, "redirected"), "wb+") as redirected:
                    if name == "standard input":
                        self.start_on_terminal("fixture.exe", stdin=subprocess.DEVNULL)
                    else:
                        self.start_on_terminal("fixture.exe", stdout=redirected)
                    self.assertEqual(self.process.wait(timeout=60), 0)
                    redirected.seek(0)
                    self.assertNotIn(PROMPT, self.terminal.shown() + redirected.read().decode())


class ConsoleOfItsOwn(DialogCase, OnTerminal):
    """The dialog road, as a double-click takes it, holds its console at exit on every way out
    where the console is its own and has a window, and nowhere else."""

    def cancel(self):
        self.press(self.wait_window("Open File"), "Escape")
        self.press(self.wait_window("Error"), "Return")

    def pick(self):
        self.press(self.wait_window("Open File"), "Return", text="fixture.exe")

    def test_every_way_out_waits_for_enter_and_keeps_its_status(self):
        # (what the user does, what precedes the prompt, the exit status)
        for name, act, before, status in [
            ("cancel", self.cancel, "Usage: ", 1),
            ("complete run", self.pick, "Writing results to output.txt...\n", 0),
            ("stop", self.pick, "flogscan: stopped at %s: " % harness.REPORT_STOP, 101),
        ]:
            with self.subTest(name):
                if status == 101:
                    os.mkdir(os.path.join(self.dir, "output.txt"))
                self.start_on_terminal()
                act()
                self.assert_held(before, status)
                if status == 0:
                    os.remove(os.path.join(self.dir, "output.txt"))

    def test_shared_console_and_console_without_a_window_never_wait(self):
        self.start_on_terminal(through=("cmd", "/c"))
        self.cancel()
        self.assert_not_held("Usage: ", 1)
        self.launch_without_window("flogscan")
        self.cancel()
        self.assertEqual(self.process.wait(timeout=60), 1)

    def test_redirected_runs_never_wait(self):
        for name in ["standard input", "standard output"]:
            with self.subTest(name):
                with open(os.path.join(self.dir, "redirected"), "wb+") as redirected:
                    if name == "standard input":
                        self.start_on_terminal(stdin=subprocess.DEVNULL)
                    else:
                        self.start_on_terminal(stdout=redirected)
                    self.cancel()
                    self.assertEqual(self.process.wait(timeout=30), 1)
                    redirected.seek(0)
                    self.assertNotIn(PROMPT, self.terminal.shown() + redirected.read().decode())
