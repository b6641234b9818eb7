"""Complete runs: console lines and report bytes, and how the target's path is shown."""

import os
import signal
import subprocess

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

    def test_earlier_report_as_the_target(self):
        # The target's entries survive the emptying of output.txt, whatever name reaches it:
        # the report itself, a link to the target, another name of the same file.
        for name, make in [("output.txt", None), ("target.bin", os.symlink),
                           ("target.bin", os.link)]:
            with self.subTest(name=name, make=make):
                folder = self.folder()
                write(os.path.join(folder, name), b"[FLog::old\x00")
                if make is not None:
                    make(os.path.join(folder, name), os.path.join(folder, "output.txt"))
                result = run([name], folder)
                self.assertComplete(result, b'"%s"' % name.encode(), 11, [(FLOG, 0, 0)],
                                    [b"[FLog::old"], [])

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


class DialogRoad(Case):
    """No argument or two or more: the notices, then the dialog helper, or its fallback."""

    # Logs its arguments and the signals it started with ignored, complains on its standard
    # error as GTK and dconf do, and ends as told: an exit status or, for the alert, "signal".
    ZENITY = """#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument"; done >> "$E2E_ZENITY_LOG"
while read -r name value; do
  [ "$name" = SigIgn: ] && echo "SigIgn=$value"
done < /proc/$$/status >> "$E2E_ZENITY_LOG"
echo --- >> "$E2E_ZENITY_LOG"
echo "(zenity:$$): dconf-WARNING **: unable to open file: /run/user/0/dconf/user" >&2
echo "(zenity:$$): Gtk-WARNING **: Unable to acquire session bus" >&2
case "$1" in
  --file-selection) [ -n "$E2E_ZENITY_PICK" ] && printf '%s\\n' "$E2E_ZENITY_PICK"
                    exit "$E2E_ZENITY_STATUS" ;;
  --error) [ "$E2E_ZENITY_ALERT_STATUS" = signal ] && kill -TERM $$
           exit "${E2E_ZENITY_ALERT_STATUS:-0}" ;;
esac
exit 0
"""

    def headless(self, args, earlier=harness.EARLIER, **options):
        """A run in a folder with a target and, unless `earlier` is None, an earlier report."""
        folder = self.folder()
        write(os.path.join(folder, "t.bin"), SHORT)
        if earlier is not None:
            write(os.path.join(folder, "output.txt"), earlier)
        return run(args, folder, **options)

    # The line after the usage line where a session has no zenity to draw the dialog.
    NO_HELPER_LINE = (b"A file dialog needs zenity, which was not found; give the file as the "
                      b"argument instead.\n")

    def assertHeadlessEnd(self, result, program, earlier=harness.EARLIER, after_usage=b""):
        self.assertEqual(result.status, 1, result.describe())
        self.assertEqual(result.out, harness.DIALOG_NOTICES)
        self.assertEqual(result.err, harness.ALERT_LINE + b"No file was given.\nUsage: " + program +
                         b" <file>\n" + after_usage)
        self.assertReport(result, earlier)

    def test_headless_without_a_working_dialog(self):
        # Without a session no helper could draw the dialog, so none is named; in a session
        # without zenity the last line says what is missing.
        program = harness.PROGRAM.encode()
        no_helper = harness.base_environment()
        no_helper.update(DISPLAY=":99", PATH="/nonexistent")
        wayland_no_helper = harness.base_environment()
        wayland_no_helper.update(WAYLAND_DISPLAY="wayland-0", PATH="/nonexistent")
        cases = [
            ("no argument", [], {}, b""),
            ("two arguments, the first a file", ["t.bin", "t.bin"], {}, b""),
            ("three arguments", ["t.bin", "x", "y"], {}, b""),
            ("a session but no helper program", [], {"env": no_helper}, self.NO_HELPER_LINE),
            ("a Wayland session but no helper program", ["a", "b"], {"env": wayland_no_helper},
             self.NO_HELPER_LINE),
        ]
        for name, args, options, after_usage in cases:
            for earlier in [None, harness.EARLIER]:
                with self.subTest(name, earlier=earlier is not None):
                    result = self.headless(args, earlier, **options)
                    self.assertHeadlessEnd(result, program, earlier, after_usage)

    def test_usage_shows_the_program_name_as_given(self):
        for argv0 in [b"flogscan", b"./some where/flog\xc3\xa9scan"]:
            with self.subTest(argv0):
                result = self.headless([], argv0=argv0)
                self.assertHeadlessEnd(result, argv0)

    def fake_helper(self, pick, status):
        """An environment whose graphical session runs a stand-in helper program."""
        tools = self.folder()
        write(os.path.join(tools, "zenity"), self.ZENITY.encode(), 0o755)
        env = harness.base_environment()
        log = os.path.join(tools, "calls")
        env.update(DISPLAY=":99", PATH=tools + os.pathsep + env.get("PATH", ""),
                   E2E_ZENITY_LOG=log, E2E_ZENITY_PICK=pick, E2E_ZENITY_STATUS=str(status))
        return env, log

    def calls(self, log):
        with open(log) as calls:
            return [call.strip("\n").split("\n") for call in calls.read().split("---\n") if call]

    def test_picked_file_is_scanned(self):
        folder = self.folder()
        picked = os.path.join(folder, "it's.exe")
        write(picked, WORKED)
        env, log = self.fake_helper(picked, 0)
        result = run([], folder, env=env)
        self.assertEqual(result.status, 0, result.describe())
        # The helper's complaints stay its own.
        self.assertEqual(result.err, b"")
        elapsed = self.elapsed_of(result)
        shown = b'"' + picked.encode().replace(b"'", b"\\'") + b'"'
        expected = WORKED_STDOUT.replace(b"{elapsed}", elapsed).replace(b'"target.exe"', shown)
        self.assertEqual(result.out, harness.DIALOG_NOTICES + b"Got file: " + shown + b"\n" + expected)
        self.assertEqual(result.report(), WORKED_REPORT.replace(b"{elapsed}", elapsed))
        (call,) = self.calls(log)
        self.assertEqual(call[0], "--file-selection")
        # The helper starts with broken pipes and file-size limits as signals, as any program.
        ignored = int(next(a for a in call if a.startswith("SigIgn=")).split("=")[1], 16)
        for signal_number in (signal.SIGPIPE, signal.SIGXFSZ):
            self.assertFalse(ignored & (1 << (signal_number - 1)), signal_number.name)
        self.assertIn("--title=Open File", call)
        self.assertIn("--filename=" + folder + "/", call)
        # Executables first, as the dialog opens on the first; then every file, as a Linux
        # program rarely ends in .exe.
        self.assertEqual([a for a in call if a.startswith("--file-filter")],
                         ["--file-filter=Executables | *.exe", "--file-filter=All files | *"])

    def test_picked_folder_fails_the_file_test(self):
        folder = self.folder()
        env, _ = self.fake_helper(folder, 0)
        result = run([], folder, env=env)
        self.assertEqual(result.status, 1, result.describe())
        self.assertEqual(result.out, harness.DIALOG_NOTICES + b'Got file: "' + folder.encode() + b'"\n')
        self.assertEqual(result.err, folder.encode() + b" is not a file, cannot continue.\n")
        self.assertReport(result, None)

    def test_no_pick_shows_the_alert_in_the_session(self):
        # A dialog status of 1 is a cancel, anything else a failed dialog: both end alike.
        # The alert was seen when its helper ends with 0 (OK) or 1 (Escape, the window
        # closed); ended by a signal or with another status it showed nothing, and the alert
        # is a line instead. The helper's own complaints never reach standard error.
        cases = [(1, "0", False), (5, "0", False), (1, "1", False), (5, "1", False),
                 (1, "5", True), (1, "signal", True)]
        for status, alert_status, alert_line in cases:
            with self.subTest(status=status, alert_status=alert_status):
                folder = self.folder()
                write(os.path.join(folder, "output.txt"), harness.EARLIER)
                env, log = self.fake_helper("", status)
                env["E2E_ZENITY_ALERT_STATUS"] = alert_status
                result = run(["a", "b"], folder, env=env)
                self.assertEqual(result.status, 1, result.describe())
                self.assertEqual(result.out, harness.DIALOG_NOTICES)
                self.assertEqual(result.err, (harness.ALERT_LINE if alert_line else b"") +
                                 b"No file was given.\nUsage: " + harness.PROGRAM.encode() +
                                 b" <file>\n")
                self.assertReport(result, harness.EARLIER)
                dialog, alert = self.calls(log)
                self.assertEqual(dialog[0], "--file-selection")
                self.assertEqual(alert[0], "--error")
                self.assertIn("--title=Error", alert)
                self.assertIn("--text=No file was given. Cannot extract FastFlags from thin air.",
                              alert)
