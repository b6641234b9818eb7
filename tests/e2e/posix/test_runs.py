"""Complete runs: console lines and report bytes, and how the target's path is shown."""

import os

import harness
from harness import Case, run, write

FLOG, DFLOG = b"FLog", b"DFLog"

# The target's bytes and what a run over them must give: ScanText length, the finds as
# (kind, position, percent) and the two entry lists.
SCANS = [
    ("empty file", b"", 0, [], [], []),
    ("only high bytes", bytes(range(0x80, 0x100)) * 3, 0, [], [], []),
    ("ten bytes, three high", b"ab\x80cd\x90ef\xffg", 7, [], [], []),
    ("text is exactly the marker", b"[FLog::", 7, [], [], []),
    ("markers in the wrong case", b"MZ\x00[flog::a\x00[FLOG::b\x00[DFlog::c\x00[FLog:d\x00",
     39, [], [], []),
    ("marker and a letter", b"[FLog::x\x00", 9, [(FLOG, 0, 0)], [b"[FLog::x"], []),
    ("marker split by 0xFF", b"[FL\xffog::x\x00", 9, [(FLOG, 0, 0)], [b"[FLog::x"], []),
    ("C3 A9 before the marker", b"\xc3\xa9[FLog::e\x00", 9, [(FLOG, 0, 0)], [b"[FLog::e"], []),
    ("high bytes inside the entry", b"\x00[FLog::h\xe9llo\x00", 13, [(FLOG, 1, 8)],
     [b"[FLog::hllo"], []),
    ("DFLog marker alone before NUL", b"[DFLog::\x00", 9, [(DFLOG, 0, 0)], [], [b"[DFLog::"]),
    ("DFLog inside an FLog entry", b"[FLog::a[DFLog::b\x00", 18, [(FLOG, 0, 0), (DFLOG, 8, 44)],
     [b"[FLog::a[DFLog::b"], [b"[DFLog::b"]),
    ("LF, CRLF, tab and controls kept", b"[FLog::multi\nline\r\nend\tx\x01\x7f\x0c\x00",
     28, [(FLOG, 0, 0)], [b"[FLog::multi\nline\r\nend\tx\x01\x7f\x0c"], []),
    # The program keeps an entry that no NUL ends: it runs to the end of the text.
    ("FLog at the end without NUL", b"\x00[FLog::tail", 12, [(FLOG, 1, 8)], [b"[FLog::tail"], []),
    ("DFLog at the last visited position", b"ab[DFLog::", 10, [(DFLOG, 2, 20)], [],
     [b"[DFLog::"]),
    ("FLog marker past the last visited position", b"abc[FLog::", 10, [], [], []),
    ("half a percent rounds up", b"." + b"[FLog::r" + b"\x00" * 191, 200, [(FLOG, 1, 1)],
     [b"[FLog::r"], []),
    ("12.5 percent rounds away from zero", b"." * 25 + b"[FLog::p" + b"\x00" * 167, 200,
     [(FLOG, 25, 13)], [b"[FLog::p"], []),
    ("just below 14.5 percent", b"." * 29 + b"[DFLog::q" + b"\x00" * 162, 200,
     [(DFLOG, 29, 14)], [], [b"[DFLog::q"]),
    ("99.5 percent prints 100", b"." * 1990 + b"[FLog::z" + b"\x00" * 2, 2000,
     [(FLOG, 1990, 100)], [b"[FLog::z"], []),
]

WORKED = (b"MZ\x90\x00[FLog::Alpha]\x00\xff\xfe[FLog::Beta] ready\x00[DFLog::Gamma]\x00"
          b"[FLog::Alpha]\x00")
WORKED_STDOUT = b"""Reading executable: "target.exe"
Parsing bytes...
Processing bytes to find FastLogs...
Found FLog starting at byte: 3 (5% read)
Found FLog starting at byte: 17 (26% read)
Found DFLog starting at byte: 36 (55% read)
Found FLog starting at byte: 51 (78% read)
Bytes processed: 65
Took: {elapsed}
FLogs found: 3
DFLogs found: 1

Writing results to output.txt...
"""
WORKED_REPORT = b"""--- INFO START ---
FLogs found: 3
DFLogs found: 1
Time taken: {elapsed}
--- INFO END ---
--- FLOGS START ---
[FLog::Alpha]
[FLog::Beta] ready
[FLog::Alpha]
--- FLOGS END ---
--- DFLOGS START ---
[DFLog::Gamma]
--- DFLOGS END ---"""

SHORT = b"[FLog::q\x00"  # one find at position 0 in a text of 9 characters


class CompleteRuns(Case):
    def test_worked_example(self):
        folder = self.folder()
        write(os.path.join(folder, "target.exe"), WORKED)
        result = run(["target.exe"], folder)
        self.assertEqual(result.status, 0, result.describe())
        elapsed = self.elapsed_of(result)
        self.assertEqual(result.out, WORKED_STDOUT.replace(b"{elapsed}", elapsed))
        self.assertEqual(result.err, b"")
        report = result.report()
        self.assertEqual(report, WORKED_REPORT.replace(b"{elapsed}", elapsed))
        # With the elapsed text 12.345678ms the report is 230 bytes in 13 lines.
        self.assertEqual(len(report) - len(elapsed), 230 - len(b"12.345678ms"))
        self.assertEqual(report.count(b"\n"), 12)

    def test_scans(self):
        for name, data, length, finds, flogs, dflogs in SCANS:
            with self.subTest(name):
                folder = self.folder()
                write(os.path.join(folder, "t.bin"), data)
                result = run(["t.bin"], folder)
                self.assertComplete(result, b'"t.bin"', length, finds, flogs, dflogs)

    def test_no_markers_report_has_nine_lines(self):
        folder = self.folder()
        write(os.path.join(folder, "plain.bin"), b"MZ plain text, no markers here\x00")
        result = run(["plain.bin"], folder)
        elapsed = self.assertComplete(result, b'"plain.bin"', 31, [], [], [])
        report = result.report()
        self.assertEqual(report.count(b"\n"), 8)
        self.assertIn(b"--- FLOGS START ---\n--- FLOGS END ---\n--- DFLOGS START ---\n"
                      b"--- DFLOGS END ---", report)
        self.assertEqual(len(report), 157 + len(elapsed))

    def test_thousands_of_finds(self):
        # 1234 duplicates: every one is reported, and the count has no separators.
        folder = self.folder()
        write(os.path.join(folder, "many.bin"), b"[FLog::n\x00" * 1234)
        result = run(["many.bin"], folder)
        finds = [(FLOG, 9 * i, harness.percent(9 * i, 11106)) for i in range(1234)]
        self.assertComplete(result, b'"many.bin"', 11106, finds, [b"[FLog::n"] * 1234, [])
        self.assertIn(b"\nFLogs found: 1234\n", result.out)

    def test_longer_earlier_report_is_replaced_whole(self):
        folder = self.folder()
        write(os.path.join(folder, "output.txt"), b"X" * 5000)
        write(os.path.join(folder, "t.bin"), SHORT)
        result = run(["t.bin"], folder)
        self.assertComplete(result, b'"t.bin"', 9, [(FLOG, 0, 0)], [b"[FLog::q"], [])

    def test_report_that_is_the_target_is_refused(self):
        # Whatever name reaches it (the report itself, a symbolic link to the target, another
        # name of the same file), output.txt that is the examined file is never emptied: the
        # run stops where the report is written, and the file keeps its bytes and its time.
        for name, make in [("output.txt", None), ("target.bin", os.symlink),
                           ("target.bin", os.link)]:
            with self.subTest(name=name, make=make):
                folder = self.folder()
                target = os.path.join(folder, name)
                write(target, b"[FLog::old\x00")
                if make is not None:
                    make(target, os.path.join(folder, "output.txt"))
                before = os.stat(target)
                result = run([name], folder)
                self.assertReportStop(result, None, b'"%s"' % name.encode(), 11, [(FLOG, 0, 0)],
                                      [b"[FLog::old"], [])
                self.assertTrue(result.err.endswith(
                    b': "output.txt" is the file being examined\n'), result.describe())
                with open(target, "rb") as examined:
                    self.assertEqual(examined.read(), b"[FLog::old\x00")
                self.assertEqual(os.stat(target).st_mtime_ns, before.st_mtime_ns)

    def test_file_reported_as_empty_is_read_whole(self):
        # /proc/self/environ reports the size 0 yet holds the environment: it is read to its
        # end all the same, and a marker put into the environment is found.
        env = harness.base_environment()
        env["FLOGSCAN_E2E_MARK"] = "[FLog::from the environment"
        result = run(["/proc/self/environ"], self.folder(), env=env)
        self.assertEqual(result.status, 0, result.describe())
        self.assertIn(b"\n[FLog::from the environment\n--- FLOGS END ---", result.report())
        self.assertRegex(result.out, rb"Found FLog starting at byte: \d+ \(\d+% read\)\n")

    def test_report_lands_in_the_working_folder(self):
        folder = self.folder()
        write(os.path.join(folder, "bin", "t.bin"), SHORT)
        work = os.path.join(folder, "work")
        os.mkdir(work)
        target = os.path.join(folder, "bin", "t.bin")
        result = run([target], work)
        self.assertComplete(result, b'"' + target.encode() + b'"', 9, [(FLOG, 0, 0)],
                            [b"[FLog::q"], [])
        self.assertFalse(os.path.lexists(os.path.join(folder, "bin", "output.txt")))


class TargetPaths(Case):
    """The target is tested and read by the path as given, and shown in the quoted form."""

    def test_relative_paths_are_shown_as_typed(self):
        for typed in ["sub/t.bin", "./sub/../sub/t.bin", "sub//t.bin"]:
            with self.subTest(typed):
                folder = self.folder()
                write(os.path.join(folder, "sub", "t.bin"), SHORT)
                result = run([typed], folder)
                self.assertComplete(result, b'"' + typed.encode() + b'"', 9, [(FLOG, 0, 0)],
                                    [b"[FLog::q"], [])

    def test_link_to_a_regular_file_passes(self):
        folder = self.folder()
        write(os.path.join(folder, "real", "t.bin"), SHORT)
        os.symlink("real/t.bin", os.path.join(folder, "link.bin"))
        os.symlink("link.bin", os.path.join(folder, "link2.bin"))
        for name in ["link.bin", "link2.bin"]:
            with self.subTest(name):
                result = run([name], folder)
                self.assertComplete(result, b'"' + name.encode() + b'"', 9, [(FLOG, 0, 0)],
                                    [b"[FLog::q"], [])

    def test_quoted_form_escapes(self):
        # (file name, how "Reading executable" shows it); the plain form of the not-a-file
        # line shows the same name unescaped.
        names = [
            ("it's", "it\\'s"),
            ("back\\slash", "back\\\\slash"),
            ('say "hi"', 'say \\"hi\\"'),
            ("tab\there", "tab\\there"),
            ("line\nfeed", "line\\nfeed"),
            ("cr\rhere", "cr\\rhere"),
            ("esc\x1b del\x7f", "esc\\u{1b} del\\u{7f}"),
            ("caf\u0065\u0301", "cafe\\u{301}"),
            ("zero\u200bwidth", "zero\\u{200b}width"),
            ("no\u00a0break", "no\\u{a0}break"),
            ("line\u2028sep", "line\\u{2028}sep"),
            ("private\ue000", "private\\u{e000}"),
            ("heart\u2764\ufe0f", "heart\u2764\\u{fe0f}"),
            ("Ünïcødé Кириллица 漢字 😀", "Ünïcødé Кириллица 漢字 😀"),
        ]
        for name, quoted in names:
            with self.subTest(name):
                folder = self.folder()
                write(os.path.join(folder, name), SHORT)
                result = run([name], folder)
                self.assertComplete(result, b'"' + quoted.encode() + b'"', 9, [(FLOG, 0, 0)],
                                    [b"[FLog::q"], [])
                missing = run([name + "-gone"], folder)
                self.assertEqual((missing.status, missing.out), (1, b""))
                self.assertEqual(missing.err, name.encode() + b"-gone is not a file, cannot continue.\n")

    def test_non_ascii_folder_and_combining_mark(self):
        folder = self.folder()
        typed = "Ünïcødé Кириллица/cafe\u0301.bin"
        write(os.path.join(folder, typed), SHORT)
        result = run([typed], folder)
        self.assertComplete(result, '"Ünïcødé Кириллица/cafe\\u{301}.bin"'.encode(), 9,
                            [(FLOG, 0, 0)], [b"[FLog::q"], [])
