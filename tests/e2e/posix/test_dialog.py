"""The dialog road: no argument, or two or more. The notices, then the file dialog drawn by
zenity (a stand-in of the test's own here), or the lines that stand for it where there is none."""

import os
import signal

import harness
from harness import Case, run, write
from test_runs import WORKED, WORKED_REPORT, WORKED_STDOUT

SHORT = b"[FLog::q\x00"  # one find at position 0 in a text of 9 characters


class DialogRoad(Case):
    """No argument or two or more: the notices, then the dialog helper, or its fallback."""

    # Logs its arguments and the signals it started with ignored, complains on its standard
    # error as GTK and dconf do (E2E_ZENITY_NOISE more bytes of it), and ends as told: an exit status, "signal", or "no display",
    # where it ends as GTK does when the session's display has gone.
    ZENITY = """#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument"; done >> "$E2E_ZENITY_LOG"
while read -r name value; do
  [ "$name" = SigIgn: ] && echo "SigIgn=$value"
done < /proc/$$/status >> "$E2E_ZENITY_LOG"
echo --- >> "$E2E_ZENITY_LOG"
echo "(zenity:$$): dconf-WARNING **: unable to open file: /run/user/0/dconf/user" >&2
echo "(zenity:$$): Gtk-WARNING **: Unable to acquire session bus" >&2
[ -n "$E2E_ZENITY_NOISE" ] && yes "(zenity:$$): Gtk-WARNING **: noise" | head -c "$E2E_ZENITY_NOISE" >&2
end_as() {
  case "$1" in
    signal) kill -TERM $$ ;;
    "no display") echo "(zenity:$$): Gtk-WARNING **: 10:41:07.512: cannot open display: $DISPLAY" >&2
                  exit 1 ;;
  esac
  exit "$1"
}
case "$1" in
  --file-selection) [ -n "$E2E_ZENITY_PICK" ] && printf '%s\\n' "$E2E_ZENITY_PICK"
                    end_as "$E2E_ZENITY_STATUS" ;;
  --error) end_as "${E2E_ZENITY_ALERT_STATUS:-0}" ;;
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
        # More complaints before the pick than a pipe holds: both its streams are read at once.
        env["E2E_ZENITY_NOISE"] = str(512 * 1024)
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
        # closed); ended by a signal, with another status, or with status 1 after GTK said it
        # could not open the display (the session's display gone, for the alert alone or for
        # both), it showed nothing, and the alert is a line instead. The helper's own
        # complaints never reach standard error.
        cases = [(1, "0", False), (5, "0", False), (1, "1", False), (5, "1", False),
                 (1, "5", True), (1, "signal", True), (1, "no display", True),
                 (5, "no display", True), ("no display", "no display", True)]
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
