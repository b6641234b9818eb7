"""What both end-to-end suites share: running the built program as a process and checking what
it leaves behind.

Every run gets a fresh folder as its working directory; standard output, standard error, the
exit status and output.txt are compared byte for byte. The elapsed-time text is the one value
that changes between runs: it is checked for its form and required to be the same on the
console and in the report. The suites (posix/ and windows/) differ only in how the program is
started: main.py sets PROGRAM, and WRAPPER for flogscan.exe (the Wine loader); valgrind's
group sets WRAPPER too.
"""

import atexit
import os
import re
import shutil
import stat
import subprocess
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PROGRAM = None  # absolute path of the program under test, set by main.py
WRAPPER = []  # what the program runs under (the Wine loader, valgrind), set by main.py or a group
# Whether a run gets the caller's environment without a graphical session or a preloaded
# library (the POSIX suite), or as it is (flogscan.exe, whose Wine needs its display).
PLAIN_ENVIRONMENT = True

EARLIER = b"an earlier report that must survive\n"


# The stop locations every diagnostic begins with, written out: the program's stable names for
# its failures, which users and scripts match, so that a change of the program's table of them
# (src/base/stop_names.hpp) shows here as a failure rather than as a new expectation.
OPEN_STOP = "src/utils/extractor line 29, column 45"
READ_STOP = "src/utils/extractor line 33, column 37"
REPORT_STOP = "src/main line 62, column 8"
CWD_STOP = "src/main line 10, column 42"
CANONICAL_STOP = "src/main line 12, column 67"
CLEAN_PATH_STOP = "src/main line 6, column 19"
ARGUMENT_STOP = "src/main line 16, column 31"
STDOUT_STOP = "src/utils/console line 14, column 9"
MEMORY_STOP = "src/main line 38, column 5"
ALERT_STOP = "src/utils/fileprompt line 20, column 18"

ALERT_LINE = b"Error: No file was given. Cannot extract FastFlags from thin air.\n"
DIALOG_NOTICES = (
    b"Too few arguments, assuming no file was given!\n"
    b"Opening a file dialog prompt for you to select a executable...\n"
)
# What flogscan.exe shows before every exit from a console window of its own.
PROMPT = b"Press Enter to close this window...\n"


def percent(position, length):
    """The share of the scan text before `position` as the program prints it: the quotient of
    doubles times 100, rounded half away from zero."""
    value = position / length * 100.0
    whole = int(value)
    return whole + 1 if value - whole >= 0.5 else whole

NOBODY = 65534

# Integer part, optional fraction without trailing zeros, one unit (the micro sign is C2 B5).
_ELAPSED = re.compile(rb"(0|[1-9][0-9]*)(?:\.([0-9]*[1-9]))?(s|ms|\xc2\xb5s|ns)")
# Per unit: the largest integer part below the next unit, and the most fraction digits.
_UNIT_LIMITS = {b"s": (None, 9), b"ms": (999, 6), b"\xc2\xb5s": (999, 3), b"ns": (999, 0)}


class Run:
    """One finished process: its status, its two streams and the folder it ran in."""

    def __init__(self, status, out, err, folder):
        self.status, self.out, self.err, self.folder = status, out, err, folder

    def report(self):
        """The bytes of output.txt in the run's folder, or None when there is none."""
        path = os.path.join(self.folder, "output.txt")
        if not os.path.lexists(path):
            return None
        with open(path, "rb") as report:
            return report.read()

    def describe(self):
        return f"status {self.status}\nstdout {self.out!r}\nstderr {self.err!r}"


def on_ci():
    return os.environ.get("CI") == "true"


def need(tool):
    """The path of `tool`; a case without it is skipped, except on CI, where it must run."""
    found = shutil.which(tool)
    if found is None:
        if on_ci():
            raise AssertionError(f"{tool} is missing, and CI must run this case")
        raise unittest.SkipTest(f"{tool} is not installed")
    return found


_shims = {}


def shim_library(test, failing_malloc=False):
    """The library that the tests preload into the program (shim.c beside this file), built
    once per test process; `failing_malloc` gives the one that can make an allocation fail."""
    if failing_malloc not in _shims:
        compiler = need("cc")
        folder = tempfile.mkdtemp(prefix="flogscan-e2e-shim-")
        atexit.register(shutil.rmtree, folder, True)
        library = os.path.join(folder, "shim.so")
        defines = ["-DE2E_SHIM_FAILING_MALLOC"] if failing_malloc else []
        built = subprocess.run([compiler, "-shared", "-fPIC", "-O1", *defines, "-o", library,
                                os.path.join(HERE, "shim.c"), "-ldl"], capture_output=True)
        test.assertEqual(built.returncode, 0, built.stderr.decode(errors="replace"))
        _shims[failing_malloc] = library
    return _shims[failing_malloc]


def whole_second_folder(test):
    """A folder on a file system that keeps its times in whole seconds (ext2 with 128-byte
    inodes), loop-mounted for the test and unmounted after it. Mounting takes root: elsewhere
    the test is skipped, and so it is where no loop device is to be had, except on CI."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("a file system of whole seconds is loop-mounted, which takes root")
    mkfs = need("mkfs.ext2")
    mount = need("mount")
    folder = make_folder(test)
    image, point = os.path.join(folder, "seconds.img"), os.path.join(folder, "seconds")
    os.mkdir(point)
    with open(image, "wb") as blank:
        blank.truncate(16 << 20)
    made = subprocess.run([mkfs, "-q", "-F", "-I", "128", image], capture_output=True)
    test.assertEqual(made.returncode, 0, made.stderr)
    mounted = subprocess.run([mount, "-o", "loop", image, point], capture_output=True)
    if mounted.returncode != 0:
        if on_ci():
            raise AssertionError(f"no loop mount to be had: {mounted.stderr!r}")
        raise unittest.SkipTest(f"no loop mount to be had: {mounted.stderr!r}")
    test.addCleanup(subprocess.run, [need("umount"), point], capture_output=True)
    os.chmod(point, 0o755)
    return point


def fuse_view(test):
    """A folder and a read-only view of it through FUSE (bindfs), mounted for the test and
    unmounted after it: a program may write the folder's files beside the view, past the
    kernel's sight of the view's, and reads through a read-only view never have the kernel ask
    for a file's attributes again, so what it keeps of them may be stale. Mounting takes root
    and /dev/fuse: elsewhere the test is skipped, except on CI."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("a FUSE view is mounted, which takes root")
    bindfs = need("bindfs")
    folder = make_folder(test)
    backing, view = os.path.join(folder, "backing"), os.path.join(folder, "view")
    os.mkdir(backing, 0o755)
    os.mkdir(view, 0o755)
    mounted = subprocess.run([bindfs, "-r", backing, view], capture_output=True)
    if mounted.returncode != 0:
        if on_ci():
            raise AssertionError(f"no FUSE mount to be had: {mounted.stderr!r}")
        raise unittest.SkipTest(f"no FUSE mount to be had: {mounted.stderr!r}")
    test.addCleanup(subprocess.run, [need("umount"), view], capture_output=True)
    return backing, view


LEASE_BREAK_TIME = "/proc/sys/fs/lease-break-time"


class ShortLeaseBreak:
    """While a run holds its read lease on the target, a program that opens the target for
    writing (the shim, writing from inside the run) waits until the lease goes or the system's
    lease-break time has passed, 45 s by default. The tests that write during a run shorten it
    to `seconds` for their duration, as root can; `shortened` says whether that was done, so
    that a test elsewhere can run without the lease instead."""

    def __init__(self, seconds=1):
        self.seconds = seconds
        self.previous = None
        self.shortened = False

    def __enter__(self):
        try:
            with open(LEASE_BREAK_TIME) as current:
                self.previous = current.read().strip()
            with open(LEASE_BREAK_TIME, "w") as shorter:
                shorter.write(str(self.seconds))
            self.shortened = True
        except OSError:
            self.shortened = False
        return self

    def __exit__(self, *_):
        if self.shortened:
            with open(LEASE_BREAK_TIME, "w") as restored:
                restored.write(self.previous)


def base_environment():
    """The environment of a run: the caller's, without a graphical session or a preloaded
    library where PLAIN_ENVIRONMENT says so."""
    env = dict(os.environ)
    if PLAIN_ENVIRONMENT:
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD"):
            env.pop(name, None)
    return env


_program_copy = None


def program_for_others():
    """A copy of the program that every user can run, whatever the folders above it allow."""
    global _program_copy
    if _program_copy is None:
        folder = os.path.realpath(tempfile.mkdtemp(prefix="flogscan-e2e-bin-"))
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        _program_copy = os.path.join(folder, "flogscan")
        shutil.copy2(PROGRAM, _program_copy)
        os.chmod(_program_copy, 0o755)
    return _program_copy


def unprivileged():
    """The command that runs flogscan as a user without privileges, and the program to run.

    Run as root, the program is started through setpriv as the user nobody; otherwise the
    caller is such a user already.
    """
    if os.geteuid() != 0:
        return [], PROGRAM
    setpriv = need("setpriv")
    return ([setpriv, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"],
            program_for_others())


def run(args, folder, *, argv0=None, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        preexec_fn=None, as_nobody=False, timeout=120):
    """Runs flogscan with `args` (texts or bytes) in `folder` and collects the outcome.

    `argv0` replaces the program's name in its argument list; `as_nobody` runs it without
    privileges.
    """
    prefix, program = unprivileged() if as_nobody else ([], PROGRAM)
    command = list(WRAPPER) + prefix + [program if argv0 is None else argv0] + list(args)
    executable = None
    if argv0 is not None:
        if WRAPPER or prefix:
            raise ValueError("a changed program name needs a direct start")
        executable = program
    process = subprocess.run(
        command, cwd=folder, executable=executable, env=base_environment() if env is None else env,
        stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, preexec_fn=preexec_fn,
        timeout=timeout)
    return Run(process.returncode, process.stdout, process.stderr, folder)


def side_by_side(*starts):
    """Calls each of `starts` on a thread of its own, all at once, and gives what each gave,
    in order."""
    outcomes = [None] * len(starts)

    def call(which):
        outcomes[which] = starts[which]()

    threads = [threading.Thread(target=call, args=(which,)) for which in range(len(starts))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as target:
        target.write(data)
    if mode is not None:
        os.chmod(path, mode)


def finds_at(length, *found):
    """Finds as complete_stdout takes them, (kind, position, percent), from (kind, position)."""
    return [(kind, position, percent(position, length)) for kind, position in found]


def complete_stdout(shown, length, finds, flogs, dflogs, elapsed):
    """Standard output of a complete argument-road run; finds are (kind, position, percent)."""
    text = b'Reading executable: ' + shown + b'\nParsing bytes...\nProcessing bytes to find FastLogs...\n'
    for kind, position, share in finds:
        text += b"Found %s starting at byte: %d (%d%% read)\n" % (kind, position, share)
    text += b"Bytes processed: %d\n" % length
    text += b"Took: " + elapsed + b"\nFLogs found: %d\nDFLogs found: %d\n" % (len(flogs), len(dflogs))
    return text + b"\nWriting results to output.txt...\n"


def report_text(flogs, dflogs, elapsed):
    """The bytes that output.txt must hold for these entries."""
    return (b"--- INFO START ---\nFLogs found: %d\nDFLogs found: %d\nTime taken: %s\n"
            b"--- INFO END ---\n--- FLOGS START ---%s\n--- FLOGS END ---\n"
            b"--- DFLOGS START ---%s\n--- DFLOGS END ---"
            % (len(flogs), len(dflogs), elapsed, b"".join(b"\n" + e for e in flogs),
               b"".join(b"\n" + e for e in dflogs)))


def make_folder(test):
    """A fresh folder, open to every user, removed when the test ends."""
    folder = os.path.realpath(tempfile.mkdtemp(prefix="flogscan-e2e-"))
    os.chmod(folder, 0o755)
    test.addCleanup(remove_tree, folder)
    return folder


def remove_tree(folder):
    if not os.path.lexists(folder):
        return
    for root, dirs, _ in os.walk(folder):
        for name in dirs:
            path = os.path.join(root, name)
            if not os.path.islink(path):
                os.chmod(path, stat.S_IRWXU)
    os.chmod(folder, stat.S_IRWXU)
    shutil.rmtree(folder)


class Case(unittest.TestCase):
    """Assertions shared by the groups."""

    maxDiff = None

    def folder(self):
        return make_folder(self)

    def elapsed_of(self, result):
        """The elapsed text of "Took: ", checked for its form."""
        found = re.search(rb"\nTook: ([^\n]*)\n", result.out)
        self.assertIsNotNone(found, result.describe())
        text = found.group(1)
        form = _ELAPSED.fullmatch(text)
        self.assertIsNotNone(form, f"elapsed text {text!r}")
        integer, fraction, unit = int(form.group(1)), form.group(2) or b"", form.group(3)
        largest, digits = _UNIT_LIMITS[unit]
        self.assertLessEqual(len(fraction), digits, f"elapsed text {text!r}")
        if largest is not None:
            self.assertLessEqual(integer, largest, f"elapsed text {text!r}")
        if unit in (b"s", b"ms", b"\xc2\xb5s"):
            self.assertGreaterEqual(integer, 1, f"elapsed text {text!r}")
        return text

    def assertComplete(self, result, shown, length, finds, flogs, dflogs, before=b""):
        """A complete run: status 0, the exact console lines and the exact report."""
        self.assertEqual(result.status, 0, result.describe())
        elapsed = self.elapsed_of(result)
        self.assertEqual(result.out, before + complete_stdout(shown, length, finds, flogs, dflogs, elapsed))
        self.assertEqual(result.err, b"")
        self.assertEqual(result.report(), report_text(flogs, dflogs, elapsed))
        return elapsed

    def assertStop(self, result, location, os_error=None):
        """A stop: status 101 and one diagnostic line naming `location` (and the errno)."""
        self.assertEqual(result.status, 101, result.describe())
        self.assertEqual(result.err.count(b"\n"), 1, result.describe())
        self.assertTrue(result.err.startswith(f"flogscan: stopped at {location}: ".encode()),
                        result.describe())
        if os_error is not None:
            self.assertRegex(result.err, rb" \(os error %d, kind [^)]+\)\n\Z" % os_error)

    def assertReport(self, result, expected):
        """output.txt holds `expected` (None: there is no output.txt)."""
        self.assertEqual(result.report(), expected)

    def assertReportStop(self, result, os_error, shown, length, finds, flogs, dflogs):
        """The run got as far as the notice, with every line of a complete one before it, then
        stopped where output.txt is written."""
        self.assertStop(result, REPORT_STOP, os_error)
        elapsed = self.elapsed_of(result)
        self.assertEqual(result.out,
                         complete_stdout(shown, length, finds, flogs, dflogs, elapsed))

    def assertOneWholeReport(self, outcomes, flogs):
        """Runs into one output.txt all complete, and it holds the whole report of one of them,
        never a mix."""
        reports = []
        for outcome in outcomes:
            self.assertEqual((outcome.status, outcome.err), (0, b""), outcome.describe())
            reports.append(report_text(flogs, [], self.elapsed_of(outcome)))
        self.assertIn(outcomes[0].report(), reports)

    def assertChangeStop(self, result, shown):
        """The bytes read may not be the file's any more: the run stops once its entries are
        copied, before the first progress line, and an earlier report stays as it was."""
        self.assertStop(result, READ_STOP)
        self.assertIn(b": the file changed while it was read\n", result.err)
        self.assertEqual(result.out, b"Reading executable: " + shown + b"\nParsing bytes...\n"
                         b"Processing bytes to find FastLogs...\n")
        self.assertReport(result, EARLIER)
