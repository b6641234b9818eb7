"""The dialog road of flogscan.exe under Wine: the file-open dialog and the alert, driven
through the X display, with the console lines in files."""

import os
import subprocess
import time

import harness
from wine import (DIALOG_PROBE, FIXTURE, FIXTURE_RUN, LAUNCHER, NOTICES, DialogCase, exe, quoted,
                  run_output, spelled, wine, windows_path)


class DialogRoad(DialogCase):
    """The file-open dialog and the alert, with the console lines in files."""

    def setUp(self):
        super().setUp()
        self.stdout_path = os.path.join(self.dir, "stdout.bin")
        self.stderr_path = os.path.join(self.dir, "stderr.bin")

    def start(self, command):
        self.stdout_file = open(self.stdout_path, "wb")
        self.stderr_file = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(command, cwd=self.dir,
                                        stdout=self.stdout_file, stderr=self.stderr_file)
        self.addCleanup(self.stop)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stdout_file.close()
        self.stderr_file.close()

    def launch_command(self, command_line):
        return [wine(), LAUNCHER, windows_path(exe()), spelled(command_line)]

    def read(self, path):
        with open(path, "rb") as captured:
            return captured.read()

    def cancel_and_dismiss(self):
        """Escape in the dialog, then checks the alert before and after it is dismissed."""
        self.press(self.wait_window("Open File"), "Escape")
        alert = self.wait_window("Error")
        time.sleep(1)
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.read(self.stderr_path), b"", "usage line before the alert closed")
        self.press(alert, "Return")
        self.assertEqual(self.process.wait(timeout=60), 1)
        self.assertEqual(self.read(self.stdout_path), NOTICES.encode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "output.txt")))
        return self.read(self.stderr_path).decode("utf-8")

    def test_picked_file_is_examined(self):
        self.make_file(self.dir, "notes.txt", b"[FLog::NotThis]\x00")
        self.start([wine(), exe()])
        dialog = self.wait_window("Open File")
        time.sleep(2)
        self.assertEqual(self.read(self.stdout_path), NOTICES.encode())
        screenshot = os.environ.get("FLOGSCAN_SCREENSHOT")
        if screenshot:
            subprocess.run(["import", "-window", "root", screenshot], check=True)
        # A bare name is taken from the folder the dialog opened in: the working folder.
        self.press(dialog, "Return", text="fixture.exe")
        self.assertEqual(self.process.wait(timeout=60), 0)
        self.assertEqual(self.read(self.stderr_path), b"")
        output = self.read(self.stdout_path)
        shown = quoted(windows_path(self.fixture))
        self.assertEqual(output, NOTICES.encode() + b"Got file: " + shown.encode() + b"\n" +
                         run_output(shown, self.elapsed_in(output)))
        with open(os.path.join(self.dir, "output.txt"), "rb") as report:
            self.assertEqual(report.read(), harness.report_text(*FIXTURE_RUN[2:], self.elapsed_in(output).encode()))

    def test_file_types_are_executables_alone_and_selected(self):
        # What the dialog offers, read from its controls by another program: one file type,
        # selected, which lets through the executables of the folder and nothing else.
        self.make_file(self.dir, "notes.txt", b"[FLog::NotThis]\x00")
        self.make_file(self.dir, "library.dll", FIXTURE)
        self.start(self.launch_command("flogscan"))
        self.wait_window("Open File")
        deadline = time.monotonic() + 30
        while True:
            probe = subprocess.run([wine(), DIALOG_PROBE, "Open File"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, timeout=60)
            controls = [line.split("\t") for line in probe.stdout.decode("utf-8").splitlines()]
            lists = [control[1:] for control in controls if control[0] == "list"]
            # The list fills while the dialog settles.
            if any(lists) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertEqual(probe.returncode, 0)
        combos = [control[1:] for control in controls if control[0] == "combo"]
        self.assertEqual(len(combos), 1, controls)
        self.assertEqual(combos[0][1:], ["0", "Executables"], "selected entry, then the entries")
        self.assertEqual(lists, [["fixture.exe"]])
        self.assertEqual(self.cancel_and_dismiss(), "No file was given.\nUsage: flogscan <file>\n")

    def test_cancel_shows_the_alert_then_the_usage_line(self):
        self.start(self.launch_command("flogscan"))
        self.assertEqual(self.cancel_and_dismiss(), "No file was given.\nUsage: flogscan <file>\n")

    def test_two_arguments_take_the_dialog_road(self):
        self.start(self.launch_command("bin\\flogscan.exe fixture.exe fixture.exe"))
        self.assertEqual(self.cancel_and_dismiss(),
                         "No file was given.\nUsage: bin\\flogscan.exe <file>\n")

    def test_empty_command_line_names_the_executable(self):
        self.start(self.launch_command(""))
        self.assertEqual(self.cancel_and_dismiss(),
                         "No file was given.\nUsage: %s <file>\n" % windows_path(exe()))
