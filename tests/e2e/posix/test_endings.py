"""Ways a run ends short of a report: the file test (status 1) and the stops (status 101).

Each case states what becomes of an earlier output.txt: a run that ends before the report
is written leaves it as it was and creates none.
"""

import errno
import os
import resource
import subprocess

import harness
from harness import Case, complete_stdout, run, write

SHORT = b"[FLog::q\x00"
SHORT_FINDS = (9, [(b"FLog", 0, 0)], [b"[FLog::q"], [])

# Finds enough for progress lines and a report of far more than FILE_LIMIT bytes each.
MANY_COUNT = 20000
MANY = b"[FLog::m\x00" * MANY_COUNT
MANY_FINDS = (len(MANY), [(b"FLog", 9 * i, harness.percent(9 * i, len(MANY)))
                          for i in range(MANY_COUNT)], [b"[FLog::m"] * MANY_COUNT, [])
FILE_LIMIT = 64 * 1024


def limit_file_size():
    """Run in the child: no file it writes may grow past FILE_LIMIT bytes."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))


def setup_not_a_file(folder, kind):
    """Makes the entry that the argument names; returns the argument."""
    write(os.path.join(folder, "t.bin"), SHORT)
    os.mkdir(os.path.join(folder, "sub"))
    if kind == "dangling link":
        os.symlink("nowhere.bin", os.path.join(folder, "dangling"))
        return "dangling"
    if kind == "link to a directory":
        os.symlink("sub", os.path.join(folder, "dirlink"))
        return "dirlink"
    if kind == "link loop":
        os.symlink("loop", os.path.join(folder, "loop"))
        return "loop"
    if kind == "named pipe":
        os.mkfifo(os.path.join(folder, "fifo"))
        return "fifo"
    return {"directory": "sub", "missing path": "missing.bin", "empty argument": "",
            "below a file": "t.bin/x", "device": "/dev/null", "parent folder": ".."}[kind]


class NotAFile(Case):
    KINDS = ["directory", "missing path", "empty argument", "dangling link",
             "link to a directory", "link loop", "named pipe", "below a file", "device",
             "parent folder"]

    def test_not_a_file(self):
        for kind in self.KINDS:
            for earlier in [None, harness.EARLIER]:
                with self.subTest(kind, earlier=earlier is not None):
                    folder = self.folder()
                    argument = setup_not_a_file(folder, kind)
                    if earlier is not None:
                        write(os.path.join(folder, "output.txt"), earlier)
                    result = run([argument], folder)
                    self.assertEqual(result.status, 1, result.describe())
                    self.assertEqual(result.out, b"")
                    self.assertEqual(result.err,
                                     argument.encode() + b" is not a file, cannot continue.\n")
                    self.assertReport(result, earlier)

    def test_plain_form_keeps_the_letters(self):
        folder = self.folder()
        os.mkdir(os.path.join(folder, "Ünïcødé"))
        result = run(["Ünïcødé/cafe\u0301-missing.bin"], folder)
        self.assertEqual((result.status, result.out), (1, b""))
        self.assertEqual(result.err,
                         "Ünïcødé/cafe\u0301-missing.bin is not a file, cannot continue.\n".encode())


class Stops(Case):
    def test_working_folder_removed_before_the_start(self):
        for args in [[], ["../t.bin"]]:
            with self.subTest(args=args):
                folder = self.folder()
                write(os.path.join(folder, "t.bin"), SHORT)
                gone = os.path.join(folder, "gone")
                os.mkdir(gone)
                # The child is already in the folder when it removes it, just before the exec.
                result = run(args, gone, preexec_fn=lambda: os.rmdir(gone))
                self.assertStop(result, harness.CWD_STOP, errno.ENOENT)
                self.assertEqual(result.out, b"")
                self.assertFalse(os.path.lexists(gone))
                self.assertEqual(sorted(os.listdir(folder)), ["t.bin"])

    def test_working_folder_that_cannot_be_resolved(self):
        # The folder above stops being searchable once the child is inside.
        for args in [[], ["t.bin"]]:
            with self.subTest(args=args):
                folder = self.folder()
                closed = os.path.join(folder, "closed")
                work = os.path.join(closed, "work")
                write(os.path.join(work, "t.bin"), SHORT)
                os.chmod(work, 0o777)
                result = run(args, work, as_nobody=True, preexec_fn=lambda: os.chmod(closed, 0))
                os.chmod(closed, 0o755)
                self.assertStop(result, harness.CANONICAL_STOP, errno.EACCES)
                self.assertEqual(result.out, b"")
                self.assertEqual(os.listdir(work), ["t.bin"])

    def test_target_that_cannot_be_opened(self):
        folder = self.folder()
        write(os.path.join(folder, "locked.bin"), SHORT, 0)
        write(os.path.join(folder, "output.txt"), harness.EARLIER, 0o666)
        result = run(["locked.bin"], folder, as_nobody=True)
        self.assertStop(result, harness.OPEN_STOP, errno.EACCES)
        self.assertEqual(result.out, b'Reading executable: "locked.bin"\n')
        self.assertReport(result, harness.EARLIER)

    def test_read_that_fails_after_the_open(self):
        folder = self.folder()
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        result = run(["/proc/self/mem"], folder)
        self.assertStop(result, harness.READ_STOP, errno.EIO)
        self.assertEqual(result.out, b'Reading executable: "/proc/self/mem"\n')
        self.assertReport(result, harness.EARLIER)

    def test_report_is_a_directory(self):
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), SHORT)
        write(os.path.join(folder, "output.txt", "kept"), b"inside")
        result = run(["t.bin"], folder)
        self.assertReportStop(result, errno.EISDIR, b'"t.bin"', *SHORT_FINDS)
        self.assertEqual(os.listdir(os.path.join(folder, "output.txt")), ["kept"])

    def test_report_on_a_full_disk(self):
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), SHORT)
        os.symlink("/dev/full", os.path.join(folder, "output.txt"))
        result = run(["t.bin"], folder)
        self.assertReportStop(result, errno.ENOSPC, b'"t.bin"', *SHORT_FINDS)
        self.assertEqual(os.readlink(os.path.join(folder, "output.txt")), "/dev/full")

    def test_report_past_the_file_size_limit(self):
        # The write that would grow output.txt past the limit fails (EFBIG) rather than the
        # limit's signal ending the run without a word.
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), MANY)
        result = run(["t.bin"], folder, preexec_fn=limit_file_size)
        self.assertReportStop(result, errno.EFBIG, b'"t.bin"', *MANY_FINDS)


class ConsoleFailures(Case):
    """A failed write to standard output or standard error is a stop, status 101."""

    def prepared(self, content=SHORT):
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), content)
        write(os.path.join(folder, "output.txt"), harness.EARLIER)
        return folder

    def test_standard_output_fails(self):
        folder = self.prepared()
        with open("/dev/full", "wb") as full:
            result = run(["t.bin"], folder, stdout=full)
        self.assertStop(result, harness.STDOUT_STOP, errno.ENOSPC)
        self.assertReport(result, harness.EARLIER)

        result = run(["t.bin"], folder, stdout=None, preexec_fn=lambda: os.close(1))
        self.assertStop(result, harness.STDOUT_STOP, errno.EBADF)
        self.assertReport(result, harness.EARLIER)

        reading, writing = os.pipe()
        os.close(reading)
        try:
            result = run(["t.bin"], folder, stdout=writing)
        finally:
            os.close(writing)
        self.assertStop(result, harness.STDOUT_STOP, errno.EPIPE)
        self.assertReport(result, harness.EARLIER)

    def test_standard_output_past_the_file_size_limit(self):
        # Standard output is a file that reaches the limit among the progress lines.
        folder = self.prepared(MANY)
        with open(os.path.join(folder, "console.txt"), "wb") as console:
            result = run(["t.bin"], folder, stdout=console, preexec_fn=limit_file_size)
        self.assertStop(result, harness.STDOUT_STOP, errno.EFBIG)
        self.assertReport(result, harness.EARLIER)
        self.assertEqual(os.path.getsize(os.path.join(folder, "console.txt")), FILE_LIMIT)

    def test_pipe_closed_after_the_first_line(self):
        # As `flogscan many.bin | head -n 1`: far more progress lines than a pipe holds.
        folder = self.prepared(b"[FLog::n\x00" * 100000)
        process = subprocess.Popen(harness.WRAPPER + [harness.PROGRAM, "t.bin"], cwd=folder,
                                   env=harness.base_environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = process.stdout.readline()
        process.stdout.close()
        err = process.stderr.read()
        process.stderr.close()
        status = process.wait(timeout=120)
        self.assertEqual(first, b'Reading executable: "t.bin"\n')
        result = harness.Run(status, None, err, folder)
        self.assertStop(result, harness.STDOUT_STOP, errno.EPIPE)
        self.assertReport(result, harness.EARLIER)

    def test_standard_error_fails(self):
        # Nothing can tell of these failures but the status.
        folder = self.prepared()
        with open("/dev/full", "wb") as full:
            result = run(["missing.bin"], folder, stderr=full)
            self.assertEqual((result.status, result.out), (101, b""))
            result = run([], folder, stderr=full)
            self.assertEqual((result.status, result.out), (101, harness.DIALOG_NOTICES))
        result = run(["missing.bin"], folder, stderr=None, preexec_fn=lambda: os.close(2))
        self.assertEqual((result.status, result.out), (101, b""))
        self.assertReport(result, harness.EARLIER)


class InvalidText(Case):
    """Entries of the command line and the working folder must be valid UTF-8."""

    def test_argument_that_is_not_utf8(self):
        cases = [
            ("the one argument", [b"bad\xffname.bin"], None, b'"bad\\xffname.bin"'),
            ("the second of two", [b"t.bin", b"x\xc3("], None, b'"x\\xc3("'),
            ("the program's name", [b"t.bin"], b"flog\xfescan", b'"flog\\xfescan"'),
        ]
        for name, args, argv0, quoted in cases:
            with self.subTest(name):
                folder = self.folder()
                write(os.path.join(folder, "t.bin"), SHORT)
                write(os.path.join(folder, "bad\udcffname.bin"), SHORT)
                write(os.path.join(folder, "output.txt"), harness.EARLIER)
                result = run(args, folder, argv0=argv0)
                self.assertStop(result, harness.ARGUMENT_STOP)
                self.assertEqual(result.out, b"")
                self.assertIn(quoted, result.err)
                self.assertReport(result, harness.EARLIER)

    def test_working_folder_that_is_not_utf8(self):
        for args in [[], ["../t.bin"]]:
            with self.subTest(args=args):
                folder = self.folder()
                write(os.path.join(folder, "t.bin"), SHORT)
                work = os.path.join(os.fsencode(folder), b"work\xff")
                os.mkdir(work)
                result = run(args, work)
                self.assertStop(result, harness.CLEAN_PATH_STOP)
                self.assertEqual(result.out, b"")
                self.assertEqual(os.listdir(work), [])
