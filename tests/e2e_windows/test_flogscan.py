"""End-to-end tests of flogscan.exe under Wine, on Windows paths (Z:\\...).

The environment names the programs: FLOGSCAN_EXE (flogscan.exe), FLOGSCAN_LAUNCHER (the
helper that starts a program with an exact command line), FLOGSCAN_DIALOG_PROBE (the helper
that reads a dialog's combo boxes and file list from another process), FLOGSCAN_WINE (what runs a Windows
program; scripts/wine when unset), FLOGSCAN_OBJDUMP (the MinGW-w64 objdump)
and FLOGSCAN_VERSION (the project version). The suite runs in the X display and the Wine
prefix it is given (scripts/with-wine makes them); the dialog tests need the display and
xdotool. FLOGSCAN_SCREENSHOT, when set, is where a screenshot of the dialog is saved.
"""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

EXE = os.environ.get("FLOGSCAN_EXE", "")
LAUNCHER = os.environ.get("FLOGSCAN_LAUNCHER", "")
DIALOG_PROBE = os.environ.get("FLOGSCAN_DIALOG_PROBE", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.environ.get("FLOGSCAN_WINE") or os.path.join(ROOT, "scripts", "wine")
OBJDUMP = os.environ.get("FLOGSCAN_OBJDUMP") or "x86_64-w64-mingw32-objdump"
VERSION = os.environ.get("FLOGSCAN_VERSION", "")

# A target with every kind of find: bytes of 0x80 and above before the first marker (so that
# positions are not file offsets), a duplicate, a DFLog and text after the last NUL.
FIXTURE = (
    b"\xc3\xa9[FLog::Alpha]\x00[FLog::Beta] ready\x00[DFLog::Gamma]\x00[FLog::Alpha]\x00pad"
)
SCAN_LINES = (
    "Parsing bytes...\n"
    "Processing bytes to find FastLogs...\n"
    "Found FLog starting at byte: 0 (0% read)\n"
    "Found FLog starting at byte: 14 (22% read)\n"
    "Found DFLog starting at byte: 33 (51% read)\n"
    "Found FLog starting at byte: 48 (74% read)\n"
    "Bytes processed: 65\n"
)
NOTICES = (
    "Too few arguments, assuming no file was given!\n"
    "Opening a file dialog prompt for you to select a executable...\n"
)
PROMPT = "Press Enter to close this window...\n"
ELAPSED = re.compile(r"(0|[1-9][0-9]*)(\.[0-9]*[1-9])?(s|ms|\u00b5s|ns)")
TOOK = re.compile(r"^Took: (.*)$", re.MULTILINE)

state = {}


def windows_path(path):
    """The Windows name of a Unix path, through Wine's drive Z:."""
    return "Z:" + path.replace("/", "\\")


def quoted(path):
    """The quoted path form of a path made of the characters these tests use."""
    assert re.fullmatch(r"[A-Za-z0-9 _./\-:\\'\u0301\u00c0-\u024f\u0400-\u04ff]*", path), path
    escaped = path.replace("\\", "\\\\").replace("'", "\\'").replace("\u0301", "\\u{301}")
    return '"' + escaped + '"'


def report_text(elapsed):
    return (
        "--- INFO START ---\nFLogs found: 3\nDFLogs found: 1\nTime taken: " + elapsed +
        "\n--- INFO END ---\n--- FLOGS START ---\n[FLog::Alpha]\n[FLog::Beta] ready\n"
        "[FLog::Alpha]\n--- FLOGS END ---\n--- DFLOGS START ---\n[DFLog::Gamma]\n"
        "--- DFLOGS END ---"
    ).encode()


def run_output(shown, elapsed):
    """Standard output of a complete run on the fixture, shown in its quoted form."""
    return (
        "Reading executable: " + shown + "\n" + SCAN_LINES + "Took: " + elapsed +
        "\nFLogs found: 3\nDFLogs found: 1\n\nWriting results to output.txt...\n"
    ).encode()


def setUpModule():
    if not EXE or not os.path.exists(EXE):
        raise RuntimeError("FLOGSCAN_EXE does not name flogscan.exe")
    state["temp"] = tempfile.mkdtemp(prefix="flogscan-e2e-")


def tearDownModule():
    shutil.rmtree(state.get("temp", ""), ignore_errors=True)


class Case(unittest.TestCase):
    """A fresh folder per test, with the fixture in it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=state["temp"], prefix="case")
        self.fixture = self.make_file(self.dir, "fixture.exe")

    def make_file(self, folder, name, data=FIXTURE):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as target:
            target.write(data)
        return path

    def flogscan(self, *arguments, cwd=None, stdout=subprocess.PIPE, timeout=120):
        return subprocess.run([WINE, EXE, *arguments], cwd=cwd or self.dir, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=timeout)

    def launch(self, command_line, cwd=None):
        """Runs flogscan.exe with exactly `command_line` (UTF-16, lone surrogates allowed)."""
        units = command_line.encode("utf-16-le", "surrogatepass")
        spelled = "".join("%04x" % int.from_bytes(units[i:i + 2], "little")
                          for i in range(0, len(units), 2)) or "-"
        return subprocess.run([WINE, LAUNCHER, windows_path(EXE), spelled], cwd=cwd or self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def elapsed_of(self, output):
        took = TOOK.search(output.decode("utf-8"))
        self.assertIsNotNone(took, output)
        self.assertRegex(took.group(1), "^" + ELAPSED.pattern + "$")
        return took.group(1)

    def assert_complete_run(self, result, shown, cwd=None):
        """Status 0, every console line byte for byte and the report beside it."""
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0, result.stdout)
        elapsed = self.elapsed_of(result.stdout)
        self.assertEqual(result.stdout, run_output(shown, elapsed))
        with open(os.path.join(cwd or self.dir, "output.txt"), "rb") as report:
            self.assertEqual(report.read(), report_text(elapsed))

    def assert_not_a_file(self, result, plain, cwd=None):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, (plain + " is not a file, cannot continue.\n").encode())
        self.assertFalse(os.path.exists(os.path.join(cwd or self.dir, "output.txt")))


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
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stdout, run_output(quoted("fixture.exe"), self.elapsed_of(result.stdout)))
        self.assertRegex(result.stderr.decode("utf-8"),
                         r"^flogscan: stopped at src/main line 62, column 8: .*"
                         r"\(os error 5, kind permission denied\)\n$")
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
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stdout, run_output(quoted("fixture.exe"), self.elapsed_of(result.stdout)))
        self.assertRegex(result.stderr.decode("utf-8"),
                         r"^flogscan: stopped at src/main line 62, column 8: cannot create or empty "
                         r"\"output.txt\": .*\(os error 5, kind permission denied\)\n$")
        with open(report, "rb") as kept:
            self.assertEqual(kept.read(), b"an earlier report")

    def test_output_redirected_to_a_file_is_utf8(self):
        target = self.make_file(os.path.join(self.dir, "\u0416\u0443\u043a \u00e9"), "\u00fc.exe")
        path = windows_path(target)
        captured = os.path.join(self.dir, "stdout.bin")
        with open(captured, "wb") as stdout:
            result = self.flogscan(path, stdout=stdout)
        self.assertEqual(result.returncode, 0)
        with open(captured, "rb") as stdout:
            data = stdout.read()
        self.assertIn("\u0416\u0443\u043a \u00e9\\\\\u00fc.exe".encode("utf-8"), data)
        self.assertEqual(data, run_output(quoted(path), self.elapsed_of(data)))

    def test_standard_output_that_cannot_be_written_stops_the_run(self):
        with open("/dev/full", "wb") as full:
            result = self.flogscan("fixture.exe", stdout=full)
        self.assertEqual(result.returncode, 101)
        self.assertRegex(result.stderr.decode("utf-8"),
                         r"^flogscan: stopped at src/utils/console line 14, column 9: .*"
                         r"\(os error 112, kind storage full\)\n$")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "output.txt")))

    def held_in_the_scan(self, name):
        """flogscan.exe started on `name`, waiting in its progress lines: many finds fill the
        pipe, which is left unread for a second once they begin; and what was read by then."""
        process = subprocess.Popen([WINE, EXE, name], cwd=self.dir,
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
                self.assertEqual(result.returncode, 101)
                self.assertEqual(result.stdout, b"")
                self.assertRegex(result.stderr.decode("utf-8"),
                                 r"^flogscan: stopped at src/main line 16, column 31: .*"
                                 r"\\u\{d[89a-f][0-9a-f]{2}\}.*\n$")
                self.assertFalse(os.path.exists(os.path.join(self.dir, "output.txt")))


class Executable(unittest.TestCase):
    SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
                   "advapi32.dll", "gdi32.dll", "comdlg32.dll", "msvcrt.dll", "ucrtbase.dll",
                   "ntdll.dll", "shlwapi.dll", "comctl32.dll"}

    def test_imports_only_dlls_that_windows_ships(self):
        dump = subprocess.run([OBJDUMP, "-p", EXE], stdout=subprocess.PIPE, check=True,
                              text=True).stdout
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertIn("kernel32.dll", imported)
        foreign = {name for name in imported
                   if name not in self.SYSTEM_DLLS and not name.startswith("api-ms-win-")}
        self.assertEqual(foreign, set(), "DLLs that Windows does not ship")

    def test_manifest_and_version_resources(self):
        with open(EXE, "rb") as file:
            image = file.read()
        version = pe_resource(image, RT_VERSION)
        fixed, strings = version_info(version)
        self.assertEqual(strings.get("ProductName"), "flogscan")
        self.assertEqual(strings.get("CompanyName"), "The flogscan authors")
        self.assertEqual(strings.get("LegalCopyright"), "Copyright (c) The flogscan authors")
        if VERSION:
            self.assertEqual(strings.get("ProductVersion"), VERSION)
            parts = [int(part) for part in VERSION.split(".")] + [0]
            self.assertEqual(fixed, ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]))
        manifest = ElementTree.fromstring(pe_resource(image, RT_MANIFEST))
        found = {element.tag.split("}")[1]: element for element in manifest.iter()}
        self.assertEqual(found["longPathAware"].text, "true")
        self.assertIn("PerMonitorV2", found["dpiAwareness"].text)
        self.assertEqual(found["supportedOS"].get("Id"), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
        controls = [element for element in manifest.iter()
                    if element.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([element.get("version") for element in controls], ["6.0.0.0"])


RT_VERSION = 16
RT_MANIFEST = 24


def pe_resource(image, kind):
    """The bytes of the first resource of type `kind` in a PE32+ image (first name, first
    language), read from its resource directory."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise AssertionError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, header + 6)
    optional = header + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise AssertionError("not a PE32+ image")
    resources_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]

    def file_offset(rva):
        for index in range(sections):
            entry = optional + optional_size + 40 * index
            size, address, raw_size, raw = struct.unpack_from("<4I", image, entry + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError("address %#x lies in no section" % rva)

    base = file_offset(resources_rva)

    def first_entry(directory, wanted=None):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * index)
            if wanted is None or name == wanted:
                return target
        raise AssertionError("no resource of type %d" % wanted)

    level = first_entry(0, kind)
    for _ in range(2):  # the name, then the language
        level = first_entry(level & 0x7FFFFFFF)
    data_rva, size = struct.unpack_from("<II", image, base + level)
    start = file_offset(data_rva)
    return image[start:start + size]


def version_info(block):
    """The fixed file version (most and least significant words) and the string table of a
    version resource."""
    strings = {}
    fixed = None

    def walk(at, end):
        nonlocal fixed
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO" and value_length >= 16:
                signature, _, most, least = struct.unpack_from("<4I", block, value)
                if signature == 0xFEEF04BD:
                    fixed = (most, least)
            if kind == 1 and value_length:  # a text value, its length in characters
                text = block[value:value + 2 * value_length].decode("utf-16-le")
                strings[key] = text.rstrip("\0")
            children = (value + (2 * value_length if kind == 1 else value_length) + 3) & ~3
            walk(children, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return fixed, strings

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
        units = command_line.encode("utf-16-le")
        spelled = "".join("%04x" % int.from_bytes(units[i:i + 2], "little")
                          for i in range(0, len(units), 2)) or "-"
        return [WINE, LAUNCHER, windows_path(EXE), spelled]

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
        self.start([WINE, EXE])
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
                         run_output(shown, self.elapsed_of(output)))
        with open(os.path.join(self.dir, "output.txt"), "rb") as report:
            self.assertEqual(report.read(), report_text(self.elapsed_of(output)))

    def test_file_types_are_executables_alone_and_selected(self):
        # What the dialog offers, read from its controls by another program: one file type,
        # selected, which lets through the executables of the folder and nothing else.
        self.make_file(self.dir, "notes.txt", b"[FLog::NotThis]\x00")
        self.make_file(self.dir, "library.dll", FIXTURE)
        self.start(self.launch_command("flogscan"))
        self.wait_window("Open File")
        deadline = time.monotonic() + 30
        while True:
            probe = subprocess.run([WINE, DIALOG_PROBE, "Open File"], stdout=subprocess.PIPE,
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
                         "No file was given.\nUsage: %s <file>\n" % windows_path(EXE))


class Terminal:
    """A pseudo-terminal whose output a thread collects; under Wine a program run on it is the
    only process attached to its console, as after a double-click in Explorer."""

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


class OnTerminal:
    """Runs flogscan.exe on a pseudo-terminal, where Wine gives it a console of its own with a
    window handle, as Explorer's start does; or through `cmd /c`, which shares that console;
    or through the launcher with CREATE_NO_WINDOW, which gives it a console without a window.
    Mixed into a Case."""

    def start_on_terminal(self, *arguments, through=(), stdin=None, stdout=None):
        self.terminal = Terminal()
        self.process = subprocess.Popen(
            [WINE, *through, windows_path(EXE) if through else EXE, *arguments], cwd=self.dir,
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

    def wait_shown(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self.terminal.shown():
            self.assertLess(time.monotonic(), deadline, self.terminal.shown())
            self.assertIsNone(self.process.poll(), self.terminal.shown())
            time.sleep(0.1)

    def assert_held(self, before, status):
        """The prompt comes last, after `before`; the process waits for Enter, then ends with
        `status`."""
        self.wait_shown(PROMPT)
        shown = self.terminal.shown()
        self.assertIn(before, shown)
        self.assertTrue(shown.endswith(PROMPT), shown)
        self.assertLess(shown.index(before), shown.index(PROMPT))
        time.sleep(1)
        self.assertIsNone(self.process.poll(), "it did not wait for Enter")
        os.write(self.terminal.leader, b"\r")
        self.assertEqual(self.process.wait(timeout=30), status)

    def assert_not_held(self, before, status):
        """The process ends by itself with `status`, `before` shown and no prompt."""
        self.assertEqual(self.process.wait(timeout=60), status, self.terminal.shown())
        # The collecting thread may still be reading the last lines.
        deadline = time.monotonic() + 10
        while before not in self.terminal.shown() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(before, self.terminal.shown())
        self.assertNotIn(PROMPT, self.terminal.shown())

    def launch_without_window(self, command_line):
        """Runs flogscan.exe with `command_line` on a console that has no window, waiting at
        most a minute for it to end."""
        units = command_line.encode("utf-16-le")
        spelled = "".join("%04x" % int.from_bytes(units[i:i + 2], "little")
                          for i in range(0, len(units), 2))
        self.process = subprocess.Popen([WINE, LAUNCHER, "--no-window", windows_path(EXE), spelled],
                                        cwd=self.dir, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_launcher, self.process)

    def end_launcher(self, process):
        if process.poll() is None:
            process.kill()
            process.wait()


# The ways out of the argument road, as a file dropped on flogscan.exe takes it: (name, the
# argument, whether output.txt is a folder, what precedes the prompt, the exit status). The
# name that is not a file shows that a console window gets non-ASCII text whole.
NOT_A_FILE = "\u0416\u0443\u043a \u00e9\u00e8.exe"
ARGUMENT_WAYS_OUT = [
    ("complete run", "fixture.exe", False, "Writing results to output.txt...\n", 0),
    ("not a file", NOT_A_FILE, False, NOT_A_FILE + " is not a file, cannot continue.\n", 1),
    ("stop", "fixture.exe", True, "flogscan: stopped at src/main line 62, column 8: ", 101),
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
            ("stop", self.pick, "flogscan: stopped at src/main line 62, column 8: ", 101),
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


if __name__ == "__main__":
    unittest.main()
