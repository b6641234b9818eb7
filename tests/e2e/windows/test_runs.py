"""Complete runs of flogscan.exe given its one argument, under Wine: console lines, report, and
the target's path in its quoted form."""

import os

import harness
from wine import FIXTURE, FIXTURE_RUN, Case, quoted, run_output, windows_path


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

    def test_report_that_is_the_target_is_refused(self):
        # Whatever name reaches it (the report itself, a symbolic link to the target, another
        # name of the same file; Wine's links are the Linux ones), output.txt that is the
        # examined file is never emptied: the run stops where the report is written, and the
        # file keeps its bytes and its time.
        for name, make in [("output.txt", None), ("target.exe", os.symlink),
                           ("target.exe", os.link)]:
            with self.subTest(name=name, make=make):
                folder = self.folder()
                target = self.make_file(folder, name)
                if make is not None:
                    make(target, os.path.join(folder, "output.txt"))
                before = os.stat(target)
                result = self.flogscan(name, cwd=folder)
                self.assertReportStop(result, None, quoted(name).encode(), *FIXTURE_RUN)
                self.assertEqual(result.err, b'flogscan: stopped at %s: "output.txt" is the file '
                                 b'being examined\n' % harness.REPORT_STOP.encode())
                with open(target, "rb") as examined:
                    self.assertEqual(examined.read(), FIXTURE)
                self.assertEqual(os.stat(target).st_mtime_ns, before.st_mtime_ns)

    def test_output_redirected_to_a_file_is_utf8(self):
        target = self.make_file(os.path.join(self.dir, "\u0416\u0443\u043a \u00e9"), "\u00fc.exe")
        path = windows_path(target)
        captured = os.path.join(self.dir, "stdout.bin")
        with open(captured, "wb") as stdout:
            result = self.flogscan(path, stdout=stdout)
        self.assertEqual(result.status, 0)
        with open(captured, "rb") as stdout:
            data = stdout.read()
        self.assertIn("\u0416\u0443\u043a \u00e9\\\\\u00fc.exe".encode("utf-8"), data)
        self.assertEqual(data, run_output(quoted(path), self.elapsed_in(data)))
