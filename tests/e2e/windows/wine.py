"""What the suite of flogscan.exe under Wine shares, beside the end-to-end harness: Windows
paths (Z:\\...), the fixture and its complete run, a case with a folder of its own, the
dialog's windows driven through the X display, pseudo-terminals and console windows.

The environment names the helpers: FLOGSCAN_LAUNCHER (starts a program with an exact command
line, on a console without a window, or in a console window of its own that it watches),
FLOGSCAN_DIALOG_PROBE (reads a dialog's combo boxes and file list from another process),
FLOGSCAN_WRITER (holds a file for writing, through a handle or a mapped view), FLOGSCAN_OBJDUMP
(the MinGW-w64 objdump) and FLOGSCAN_VERSION (the version with its build metadata,
X.Y.Z+COMMIT, as the program carries it). main.py gives flogscan.exe as the program and the
Wine loader as its wrapper. The suite runs in the X
display and the Wine prefix it is given (scripts/with-wine makes them); the dialog tests need
the display and xdotool. FLOGSCAN_SCREENSHOT, when set, is where a screenshot of the dialog is
saved.
"""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import termios
import threading
import time

import harness

LAUNCHER = os.environ.get("FLOGSCAN_LAUNCHER", "")
DIALOG_PROBE = os.environ.get("FLOGSCAN_DIALOG_PROBE", "")
OBJDUMP = os.environ.get("FLOGSCAN_OBJDUMP") or "x86_64-w64-mingw32-objdump"
VERSION = os.environ.get("FLOGSCAN_VERSION", "")
PROMPT = harness.PROMPT.decode()
NOTICES = harness.DIALOG_NOTICES.decode()
FLOG, DFLOG = b"FLog", b"DFLog"

# A target with every kind of find: bytes of 0x80 and above before the first marker (so that
# positions are not file offsets), a duplicate, a DFLog and text after the last NUL.
FIXTURE = (
    b"\xc3\xa9[FLog::Alpha]\x00[FLog::Beta] ready\x00[DFLog::Gamma]\x00[FLog::Alpha]\x00pad"
)
FIXTURE_RUN = (65, harness.finds_at(65, (FLOG, 0), (FLOG, 14), (DFLOG, 33), (FLOG, 48)),
               [b"[FLog::Alpha]", b"[FLog::Beta] ready", b"[FLog::Alpha]"], [b"[DFLog::Gamma]"])


def wine():
    """What runs a Windows program: the wrapper main.py was given."""
    if harness.WRAPPER:
        return harness.WRAPPER[0]
    return os.path.join(harness.ROOT, "scripts", "lib", "wine")


def exe():
    """flogscan.exe, the program under test."""
    return harness.PROGRAM


def windows_path(path):
    """The Windows name of a Unix path, through Wine's drive Z:."""
    return "Z:" + path.replace("/", "\\")


def quoted(path):
    """The quoted path form of a path made of the characters these tests use."""
    assert re.fullmatch(r"[A-Za-z0-9 _./\-:\\'\u0301\u00c0-\u024f\u0400-\u04ff]*", path), path
    escaped = path.replace("\\", "\\\\").replace("'", "\\'").replace("\u0301", "\\u{301}")
    return '"' + escaped + '"'


def spelled(command_line):
    """A command line as the launcher takes it: UTF-16 units in hexadecimal, lone surrogates
    allowed, "-" for an empty one."""
    units = command_line.encode("utf-16-le", "surrogatepass")
    return "".join("%04x" % int.from_bytes(units[i:i + 2], "little")
                   for i in range(0, len(units), 2)) or "-"


def run_output(shown, elapsed):
    """Standard output of a complete run on the fixture, shown in its quoted form."""
    return harness.complete_stdout(shown.encode(), *FIXTURE_RUN, elapsed.encode())


class Case(harness.Case):
    """A fresh folder per test, with the fixture in it."""

    def setUp(self):
        self.dir = self.folder()
        self.fixture = self.make_file(self.dir, "fixture.exe")

    def make_file(self, folder, name, data=FIXTURE):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as target:
            target.write(data)
        return path

    def flogscan(self, *arguments, cwd=None, stdout=subprocess.PIPE, timeout=120):
        return harness.run(list(arguments), cwd or self.dir, stdout=stdout, timeout=timeout)

    def launch(self, command_line, cwd=None):
        """Runs flogscan.exe with exactly `command_line` (UTF-16, lone surrogates allowed)."""
        process = subprocess.run([wine(), LAUNCHER, windows_path(exe()), spelled(command_line)],
                                 cwd=cwd or self.dir, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=120)
        return harness.Run(process.returncode, process.stdout, process.stderr, cwd or self.dir)

    def elapsed_in(self, output):
        """The elapsed text of "Took: " in `output`, checked for its form."""
        return self.elapsed_of(harness.Run(0, output, b"", self.dir)).decode()

    def assert_complete_run(self, result, shown):
        """Status 0, every console line byte for byte and the report beside it."""
        self.assertComplete(result, shown.encode(), *FIXTURE_RUN)

    def assert_not_a_file(self, result, plain):
        self.assertEqual(result.status, 1)
        self.assertEqual(result.out, b"")
        self.assertEqual(result.err, (plain + " is not a file, cannot continue.\n").encode())
        self.assertReport(result, None)


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout.split()


class DialogCase(Case):
    """Drives the file-open dialog and the alert through the X display."""

    def setUp(self):
        super().setUp()
        if not shutil.which("xdotool"):
            self.skipTest("xdotool is not installed")
        if not os.environ.get("DISPLAY"):
            self.skipTest("no X display")

    def wait_window(self, title, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
            if windows:
                return windows[0]
            self.assertIsNone(self.process.poll(), "the program ended without a %r window" % title)
            time.sleep(0.25)
        self.fail("no %r window appeared" % title)

    def press(self, window, *keys, text=None):
        xdotool("windowfocus", "--sync", window)
        time.sleep(0.5)
        if text is not None:
            xdotool("type", "--delay", "40", text)
        for key in keys:
            xdotool("key", key)


class Terminal:
    """A pseudo-terminal whose output a thread collects; under Wine a program run on it gets a
    console of its own with a window handle, as the Wine user's terminal gives it."""

    def __init__(self):
        self.leader, self.follower = pty.openpty()
        fcntl.ioctl(self.follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        self.output = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.collect, daemon=True)

    def start(self):
        os.close(self.follower)
        self.reader.start()

    def collect(self):
        while True:
            try:
                chunk = os.read(self.leader, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def shown(self):
        """What the terminal shows, without its control sequences and carriage returns."""
        with self.lock:
            return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", self.output).decode("utf-8")

    def close(self):
        os.close(self.leader)


class Consoles:
    """Starts flogscan.exe on the consoles it may be given: a pseudo-terminal, where Wine gives
    it a console of its own with a window handle, as the Wine user's terminal does; through
    `cmd /c` or a launcher on that terminal, which share its console; through the launcher with
    CREATE_NO_WINDOW (a console without a window) or with CREATE_NEW_CONSOLE (a console window
    of its own, which the launcher watches and answers). The launcher copied under the file name
    explorer.exe is the parent that Explorer's start gives. Mixed into a Case."""

    def shell(self):
        """A copy of the launcher named as Windows's shell, explorer.exe, in a folder of its own."""
        path = os.path.join(self.folder(), "explorer.exe")
        shutil.copyfile(LAUNCHER, path)
        return path

    def start_on_terminal(self, *arguments, through=(), stdin=None, stdout=None):
        """Runs `through` (cmd /c, a launcher; nothing for flogscan.exe alone) with the program
        and `arguments` on a new terminal."""
        self.terminal = Terminal()
        self.process = subprocess.Popen(
            [wine(), *through, windows_path(exe()) if through else exe(), *arguments], cwd=self.dir,
            stderr=self.terminal.follower,
            stdin=stdin if stdin is not None else self.terminal.follower,
            stdout=stdout if stdout is not None else self.terminal.follower)
        self.terminal.start()
        self.addCleanup(self.end_terminal, self.process, self.terminal)

    def end_terminal(self, process, terminal):
        if process.poll() is None:
            process.kill()
            process.wait()
        terminal.close()

    def assert_not_held(self, before, status):
        """The process on the terminal ends by itself with `status`, `before` shown and no
        prompt."""
        self.assertEqual(self.process.wait(timeout=60), status, self.terminal.shown())
        # The collecting thread may still be reading the last lines.
        deadline = time.monotonic() + 10
        while before not in self.terminal.shown() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(before, self.terminal.shown())
        self.assertNotIn(PROMPT, self.terminal.shown())

    def launch_without_window(self, command_line, launcher=LAUNCHER):
        """Runs flogscan.exe with `command_line` on a console that has no window, started by
        `launcher`."""
        self.process = subprocess.Popen([wine(), launcher, "--no-window", windows_path(exe()),
                                         spelled(command_line)],
                                        cwd=self.dir, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_launcher, self.process)

    def start_in_window(self, command_line, launcher=LAUNCHER, redirect=()):
        """Runs flogscan.exe with `command_line` in a console window of its own, started by
        `launcher`; `redirect` is ("--input" or "--output", a Unix path) for a standard stream
        that goes to a file instead."""
        options = [redirect[0], windows_path(redirect[1])] if redirect else []
        self.process = subprocess.Popen(
            [wine(), launcher, "--new-console", PROMPT.rstrip("\n"), *options,
             windows_path(exe()), spelled(command_line)],
            cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_launcher, self.process)

    def window_outcome(self):
        """How the run in its console window ended ("held" or "ended"), the window's text once
        the run had ended, and the exit status."""
        output, _ = self.process.communicate(timeout=180)
        outcome, _, text = output.decode("utf-8").partition("\n")
        return outcome, text, self.process.returncode

    def assert_held_in_window(self, before, status):
        """The window shows `before`, then the prompt last; the process waits there until the
        launcher presses Enter, then ends with `status`."""
        outcome, text, returned = self.window_outcome()
        self.assertEqual(outcome, "held", text)
        self.assertIn(before, text)
        self.assertTrue(text.rstrip("\n").endswith(PROMPT.rstrip("\n")), text)
        self.assertEqual(text.count(PROMPT), 1, text)
        self.assertLess(text.index(before), text.index(PROMPT))
        self.assertEqual(returned, status, text)

    def assert_ended_in_window(self, status):
        """The process in its console window ends by itself with `status`, and its window
        shows no prompt."""
        outcome, text, returned = self.window_outcome()
        self.assertEqual(outcome, "ended", text)
        self.assertNotIn(PROMPT, text)
        self.assertEqual(returned, status, text)

    def end_launcher(self, process):
        if process.poll() is None:
            process.kill()
            process.wait()
