"""The Debian package, flogscan_X.Y.Z-1_amd64.deb (builds.py makes it, beside the Linux
package): its files, modes and owners, the same program and documents as the tarball, its
control fields, lintian's verdict (no error and no warning, overrides only with their reason),
its copyright file in Debian's machine-readable format naming every library of the link map,
and an install into a scratch root of its own, a run of the installed program and a purge that
leaves nothing behind.
"""

import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from builds import (DEBIAN_NAME, LINUX, ROOT, case_folder, linked_packages, project_version,
                    state)

DOC = "usr/share/doc/flogscan/"
FILES = ["usr/bin/flogscan", DOC + "README.md", DOC + "changelog.Debian.gz", DOC + "changelog.gz",
         DOC + "copyright", DOC + "docs/open-file-dialog.png",
         "usr/share/lintian/overrides/flogscan", "usr/share/man/man1/flogscan.1.gz"]
# The tags that the package overrides, each wrong for it (the overrides say why).
OVERRIDDEN = {"shared-library-lacks-prerequisites", "initial-upload-closes-no-bugs"}


class DebianPackage(unittest.TestCase):
    def setUp(self):
        self.first = state["checkouts"]["package"][0]
        self.build = os.path.join(self.first, "build", LINUX.preset)
        self.path = os.path.join(self.build, DEBIAN_NAME)
        self.dir = case_folder()

    def members(self):
        """{path: (tar member, bytes or None)} of the package's files and folders."""
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.path], stdout=subprocess.PIPE,
                              check=True).stdout
        found = {}
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for member in archive:
                content = archive.extractfile(member).read() if member.isfile() else None
                found[os.path.normpath(member.name)] = (member, content)
        return found

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.path, name], stdout=subprocess.PIPE,
                              check=True, text=True).stdout.rstrip("\n")

    def test_holds_the_tarballs_program_and_documents_in_debians_places(self):
        members = self.members()
        self.assertEqual(sorted(name for name, (member, _) in members.items() if member.isfile()),
                         FILES)
        for name, (member, _) in members.items():
            with self.subTest(entry=name):
                self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                 (0, 0, "root", "root"))
                self.assertEqual(member.mtime, state["time"])
                executable = member.isdir() or name == "usr/bin/flogscan"
                self.assertEqual(member.mode, 0o755 if executable else 0o644)
        with tarfile.open(LINUX.path(self.first)) as tarball:
            def packaged(name):
                return tarball.extractfile(LINUX.name + "/" + name).read()
            self.assertEqual(members["usr/bin/flogscan"][1], packaged("bin/flogscan"))
            self.assertEqual(members[DOC + "docs/open-file-dialog.png"][1],
                             packaged("share/doc/flogscan/docs/open-file-dialog.png"))
            for name, original in [("usr/share/man/man1/flogscan.1.gz", "share/man/man1/flogscan.1"),
                                   (DOC + "changelog.gz", "share/doc/flogscan/CHANGELOG.md")]:
                with self.subTest(compressed=name):
                    data = members[name][1]
                    # gzip -9n: no name and no time in the header, the best compression.
                    self.assertEqual((data[3] & 0x08, data[4:8], data[8]), (0, b"\0\0\0\0", 2))
                    self.assertEqual(gzip.decompress(data), packaged(original))
        changelog = gzip.decompress(members[DOC + "changelog.Debian.gz"][1]).decode()
        self.assertRegex(changelog, r"^flogscan \(%s-1\) \w+; urgency=\w+\n" % re.escape(
            project_version()))
        # The README's row of the package names every file it installs.
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
            row = re.search(r"(?m)^\| `%s` \|(.*)\|$" % re.escape(DEBIAN_NAME), readme.read())
        self.assertIsNotNone(row, "the README has no row for the Debian package")
        self.assertEqual(sorted(re.findall(r"`/([^`]+)`", row.group(1))), FILES)

    def test_readme_links_lead_inside_the_package(self):
        members = self.members()
        text = members[DOC + "README.md"][1].decode()
        self.assertNotIn("<!--", text)
        # A Linux user's steps first.
        self.assertEqual(re.findall(r"(?m)^## (.*)$", text)[0], "Use it on Linux")
        for link in re.findall(r"\]\(([^)\s#]+)\)", text):
            with self.subTest(link=link):
                self.assertIn(os.path.normpath(DOC + link), members)

    def test_control_names_the_package_for_someone_who_never_heard_of_it(self):
        fields = subprocess.run(["dpkg-deb", "-f", self.path], stdout=subprocess.PIPE,
                                check=True, text=True).stdout
        names = re.findall(r"(?m)^([A-Za-z-]+):", fields)
        for name in ["Package", "Version", "Architecture", "Maintainer", "Section", "Priority",
                     "Description", "Installed-Size"]:
            self.assertIn(name, names)
        # Static: it depends on nothing; the file dialog is zenity's, which it suggests.
        self.assertFalse(set(names) & {"Depends", "Pre-Depends", "Recommends"}, fields)
        self.assertEqual(self.field("Suggests"), "zenity")
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Architecture")),
                         ("flogscan", project_version() + "-1", "amd64"))
        # The project, under a domain reserved for examples until it has one of its own.
        self.assertRegex(self.field("Maintainer"),
                         r"^flogscan maintainers <[^@\s]+@([a-z0-9-]+\.)*"
                         r"(example|example\.(com|net|org))>$")
        description = self.field("Description")
        synopsis, _, body = description.partition("\n")
        self.assertLessEqual(len(synopsis), 80)
        for told in ("[FLog::", "[DFLog::", "NUL", "output.txt", "executable", "zenity"):
            self.assertIn(told, body)
        # The sources of the libraries it holds, at the versions linked.
        linked = linked_packages(os.path.join(self.build, "flogscan.map"), self.first)
        sources = {subprocess.run(["dpkg-query", "-W", "-f=${source:Package} (= ${source:Version})",
                                   package], stdout=subprocess.PIPE, check=True,
                                  text=True).stdout for package in linked}
        self.assertEqual(set(self.field("Built-Using").split(", ")), sources)

    def test_lintian_finds_no_error_and_no_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", self.path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(re.findall(r"(?m)^[EW]: .*$", result.stdout), [])
        # What the overrides hide, each tag still found (an override that matches nothing
        # would be one without a reason).
        shown = subprocess.run(["lintian", "--show-overrides", self.path], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout
        self.assertEqual(set(re.findall(r"(?m)^O: flogscan: (\S+)", shown)), OVERRIDDEN, shown)
        # Each override says why it is there, in the comment above it.
        overrides = self.members()["usr/share/lintian/overrides/flogscan"][1].decode()
        lines = overrides.splitlines()
        for index, line in enumerate(lines):
            if not line.startswith("#"):
                with self.subTest(override=line):
                    self.assertTrue(index > 0 and lines[index - 1].startswith("# "))

    def test_copyright_is_machine_readable_and_gives_every_linked_library(self):
        text = self.members()[DOC + "copyright"][1].decode()
        paragraphs = text.rstrip("\n").split("\n\n")
        for paragraph in paragraphs:
            with self.subTest(paragraph=paragraph.split("\n")[0]):
                self.assertRegex(paragraph, r"^[A-Z][A-Za-z-]*:")
                for line in paragraph.split("\n"):
                    self.assertRegex(line, r"^([A-Z][A-Za-z-]*:( .*)?| .*\S.*| \.)$")
        self.assertEqual(paragraphs[0].split("\n")[0],
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertIn("\nUpstream-Name: flogscan\n", paragraphs[0])
        # flogscan's own licence by the format's name for the MIT text, Expat.
        self.assertIn("Files: *\nCopyright: The flogscan authors\nLicense: Expat\n", text)
        self.assertNotRegex(text, r"(?m)^License: .*\bMIT\b")
        with open("/usr/share/doc/unicode-data/copyright", encoding="utf-8") as unicode:
            licence = ("Unicode-3.0" if "UNICODE LICENSE V3" in unicode.read()
                       else "LicenseRef-Unicode-Data-Files-2005")
        self.assertIn("Files: src/text/unicode_tables.inc\nCopyright: Unicode, Inc.\n"
                      "License: %s\n" % licence, text)
        self.assertRegex(text, r"(?m)^License: %s\n \S" % re.escape(licence))
        with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as own:
            self.assertIn(own.read().split("\n\n")[-1].split("\n")[0], text)
        flat = " ".join(text.split())
        for package, version in linked_packages(os.path.join(self.build, "flogscan.map"),
                                                self.first).items():
            with self.subTest(package=package):
                self.assertIn(" %s %s, built from the Debian source package " % (package, version),
                              flat)
        self.assertIn("g++ -static-pie -s -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack "
                      "-B GLIBC/lib -L GLIBC/lib -o flogscan", flat)

    def test_installs_into_a_scratch_root_runs_and_purges(self):
        root = tempfile.mkdtemp(dir=self.dir, prefix="root")
        admin = tempfile.mkdtemp(dir=self.dir, prefix="admin")
        for folder in ("info", "updates", "triggers"):
            os.mkdir(os.path.join(admin, folder))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        dpkg = ["--root=" + root, "--admindir=" + admin, "--log=" + os.path.join(admin, "log")]
        if os.geteuid() != 0:
            dpkg.append("--force-not-root")
        subprocess.run(["dpkg"] + dpkg + ["--install", self.path], check=True,
                       stdout=subprocess.DEVNULL)
        listed = subprocess.run(["dpkg-query", "--admindir=" + admin, "-W",
                                 "-f=${db:Status-Abbrev}${Version}", "flogscan"],
                                stdout=subprocess.PIPE, check=True, text=True).stdout
        self.assertEqual(listed, "ii %s-1" % project_version())
        work = tempfile.mkdtemp(dir=self.dir, prefix="work")
        with open(os.path.join(work, "small.bin"), "wb") as target:
            target.write(b"MZ\x90\0[FLog::Installed] runs\0\xff[DFLog::Root] here\0")
        result = subprocess.run([os.path.join(root, "usr", "bin", "flogscan"), "small.bin"],
                                cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("FLogs found: 1\nDFLogs found: 1\n", result.stdout)
        with open(os.path.join(work, "output.txt")) as report:
            self.assertIn("\n[FLog::Installed] runs\n", report.read())
        subprocess.run(["dpkg"] + dpkg + ["--purge", "flogscan"], check=True,
                       stdout=subprocess.DEVNULL)
        left = [os.path.join(folder, name) for folder, folders, names in os.walk(root)
                for name in folders + names]
        self.assertEqual(left, [], "the purge left these in the root")
        gone = subprocess.run(["dpkg-query", "--admindir=" + admin, "-W", "flogscan"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertNotEqual(gone.returncode, 0)
        for folder in (root, admin):
            shutil.rmtree(folder)
            self.assertFalse(os.path.exists(folder))
