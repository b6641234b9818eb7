"""The release packages, built the way a release is: the two workflow presets in two copies
of the checkout at different paths. Both copies must give the same bytes; each package must
lie alone beside its checksum, pass it, hold exactly the files a user is promised in one top
folder, with a README whose every link leads inside the package, and run on the bundled sample
(flogscan.exe under Wine); the Linux program must need no glibc newer than 2.28, and the .exe
must import only DLLs that Windows ships.

    test_packages.py [--windows]

Without --windows only the Linux package is built. flogscan.exe runs through FLOGSCAN_WINE
(scripts/wine when unset), in the Wine prefix and the display that the environment names.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.environ.get("FLOGSCAN_WINE") or os.path.join(ROOT, "scripts", "wine")
WINDOWS = "--windows" in sys.argv

# The sample's entries as the report lists them, after the summary.
SAMPLE_ENTRIES = (
    "--- FLOGS START ---\n[FLog::Network] connecting to %s\n"
    "[FLog::Graphics] device lost, resetting\n[FLog::Network] connecting to %s\n"
    "[FLog::Audio] output device changed\n--- FLOGS END ---\n--- DFLOGS START ---\n"
    "[DFLog::TaskScheduler] queue length %d\n[DFLog::Startup] line one\nline two\n"
    "--- DFLOGS END ---"
)

state = {}


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as lists:
        return re.search(r"project\(flogscan VERSION ([0-9.]+)", lists.read()).group(1)


def copy_checkout(destination):
    """The checkout's files as they are now, committed or not, without its builds."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, stdout=subprocess.PIPE, check=True).stdout
    for name in sorted(set(listed.decode().split("\0")) - {""}):
        source = os.path.join(ROOT, name)
        if os.path.isfile(source):
            os.makedirs(os.path.dirname(os.path.join(destination, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(destination, name))


def build_packages(checkout, presets):
    environment = dict(os.environ)
    for preset in presets:
        result = subprocess.run(["cmake", "--workflow", "--preset", preset], cwd=checkout,
                                env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise RuntimeError("%s in %s failed:\n%s" % (preset, checkout, result.stdout))
        state.setdefault("logs", {})[checkout, preset] = result.stdout


def setUpModule():
    state["temp"] = tempfile.mkdtemp(prefix="flogscan-packages-")
    presets = ["linux-package"] + (["windows-package"] if WINDOWS else [])
    # Two paths of different lengths, so that a path of the checkout that reaches a binary
    # shows as a difference.
    state["checkouts"] = [os.path.join(state["temp"], "a", "flogscan"),
                          os.path.join(state["temp"], "second-copy", "deeper", "flogscan")]
    for checkout in state["checkouts"]:
        copy_checkout(checkout)
        build_packages(checkout, presets)


def tearDownModule():
    shutil.rmtree(state.get("temp", ""), ignore_errors=True)


class Package:
    """What one package must be: (preset, file-name system, archive suffix, files inside)."""

    def __init__(self, preset, system, suffix, files):
        self.preset, self.suffix, self.files = preset, suffix, files
        self.name = "flogscan-%s-%s-x86_64" % (project_version(), system)

    def path(self, checkout):
        return os.path.join(checkout, "build", self.preset, self.name + self.suffix)


LINUX = Package("linux-package", "linux", ".tar.gz", [
    "bin/", "bin/flogscan", "share/", "share/doc/", "share/doc/flogscan/",
    "share/doc/flogscan/CHANGELOG.md", "share/doc/flogscan/LICENSE",
    "share/doc/flogscan/README.md", "share/doc/flogscan/THIRD-PARTY-NOTICES",
    "share/doc/flogscan/docs/",
    "share/doc/flogscan/docs/open-file-dialog.png", "share/man/", "share/man/man1/",
    "share/man/man1/flogscan.1"])
LINUX.readme = "share/doc/flogscan/README.md"
LINUX.notices = "share/doc/flogscan/THIRD-PARTY-NOTICES"
WINDOWS_ZIP = Package("windows-package", "windows", ".zip", [
    "CHANGELOG.md", "LICENSE.txt", "README.md", "THIRD-PARTY-NOTICES.txt", "bin/",
    "bin/flogscan.exe", "docs/", "docs/open-file-dialog.png"])
WINDOWS_ZIP.readme = "README.md"
WINDOWS_ZIP.notices = "THIRD-PARTY-NOTICES.txt"

# The newest glibc a Linux program may need, so that it starts on the distributions still in
# use (Debian 10, RHEL 8 and later).
NEWEST_GLIBC = (2, 28)


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, spaces as hyphens, every
    other character but letters, digits, hyphens and underscores left out."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


class PackageChecks:
    package = None

    def setUp(self):
        self.first, self.second = state["checkouts"]
        self.dir = tempfile.mkdtemp(dir=state["temp"], prefix="case")

    def read(self, path):
        with open(path, "rb") as source:
            return source.read()

    def test_packages_lie_alone_beside_their_checksums(self):
        folder = os.path.dirname(self.package.path(self.first))
        beside = sorted(name for name in os.listdir(folder) if name.startswith("flogscan-"))
        self.assertEqual(beside, [self.package.name + self.package.suffix,
                                  self.package.name + self.package.suffix + ".sha256"])

    def test_workflow_ends_on_the_package_and_its_checksum(self):
        # What a release's builder reads last is where the two files are.
        lines = state["logs"][self.first, self.package.preset].rstrip("\n").splitlines()
        archive = self.package.path(self.first)
        self.assertEqual([line.split(": ")[-1] for line in lines[-2:]],
                         [archive + " generated.", archive + ".sha256 generated."], lines[-3:])

    def test_readme_links_lead_inside_the_package(self):
        top = self.unpack()
        readme_path = os.path.join(top, self.package.readme)
        with open(readme_path, encoding="utf-8") as readme:
            text = readme.read()
        self.assertNotIn("<!--", text)
        anchors = {slug(line.lstrip("#")) for line in text.splitlines() if line.startswith("#")}
        links = re.findall(r"\]\(([^)\s]+)\)", text)
        self.assertNotEqual(links, [])
        for link in links:
            with self.subTest(link=link):
                self.assertNotRegex(link, r"^[a-z]+:", "a link that leaves the package")
                if link.startswith("#"):
                    self.assertIn(link[1:], anchors)
                else:
                    self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(readme_path), link)))

    def test_two_checkouts_give_the_same_bytes(self):
        for suffix in ["", ".sha256"]:
            with self.subTest(suffix=suffix):
                first = self.read(self.package.path(self.first) + suffix)
                self.assertEqual(first, self.read(self.package.path(self.second) + suffix))

    def test_checksum_file_is_read_by_sha256sum(self):
        folder, name = os.path.split(self.package.path(self.first))
        self.assertRegex(self.read(self.package.path(self.first) + ".sha256").decode(),
                         r"^[0-9a-f]{64}  %s\n$" % re.escape(name))
        subprocess.run(["sha256sum", "-c", "--strict", name + ".sha256"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)

    def test_documents_name_this_version(self):
        with open(os.path.join(ROOT, "README.md")) as readme:
            self.assertTrue(self.package.name + self.package.suffix in readme.read(),
                            "README.md does not name " + self.package.name + self.package.suffix)
        with open(os.path.join(ROOT, "CHANGELOG.md")) as changelog:
            text = changelog.read()
        self.assertRegex(text, r"\n## %s - \d{4}-\d\d-\d\d\n" % re.escape(project_version()))
        # A heading in brackets is a link, which needs its definition to be one.
        for heading in re.findall(r"(?m)^#+ \[([^\]]+)\]", text):
            with self.subTest(heading=heading):
                self.assertRegex(text, r"(?m)^\[%s\]: \S" % re.escape(heading))
        with open(os.path.join(ROOT, "docs", "flogscan.1")) as manual:
            self.assertRegex(manual.read(), r'(?m)^\.TH FLOGSCAN 1 "\d{4}-\d\d-\d\d" "flogscan %s"'
                             % re.escape(project_version()))

    def unpack(self):
        """Unpacks the package and returns the folder of its files, after checking the list."""
        path = self.package.path(self.first)
        unpacked = tempfile.mkdtemp(dir=self.dir, prefix="unpacked")
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                names = archive.namelist()
                archive.extractall(unpacked)
        else:
            with tarfile.open(path) as archive:
                names = [member.name + ("/" if member.isdir() else "") for member in archive]
                archive.extractall(unpacked)
        # Everything in one top folder named as the package, as "Extract here" keeps it.
        self.assertEqual(names[0], self.package.name + "/")
        self.assertTrue(all(name.startswith(self.package.name + "/") for name in names))
        self.assertEqual([name[len(self.package.name) + 1:] for name in names[1:]],
                         self.package.files)
        return os.path.join(unpacked, self.package.name)

    def program_texts(self, program):
        return subprocess.run(["strings", "-a", program], stdout=subprocess.PIPE, check=True,
                              text=True).stdout

    def test_notices_name_the_package_of_each_library_the_program_holds(self):
        # Each library is known here by a text of its own in the program, which shows that
        # the program holds it; the notice must give the Debian package of the file that the
        # compiler links for it, with that package's version and copyright file.
        top = self.unpack()
        texts = self.program_texts(os.path.join(top, self.program))
        with open(os.path.join(top, self.package.notices), encoding="utf-8") as notices:
            notice = notices.read()
        self.assertTrue(notice.startswith("flogscan %s: the libraries linked into %s\n"
                                          % (project_version(), self.program)))
        for evidence, library in self.libraries:
            with self.subTest(library=library):
                self.assertIn(evidence, texts)
                linked = os.path.realpath(subprocess.run(
                    [self.compiler, "-print-file-name=" + library], stdout=subprocess.PIPE,
                    check=True, text=True).stdout.strip())
                owner = subprocess.run(["dpkg-query", "-S", linked], stdout=subprocess.PIPE,
                                       check=True, text=True).stdout.split(": ")[0]
                version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", owner],
                                         stdout=subprocess.PIPE, check=True, text=True).stdout
                entry = re.search(r"\n%s %s\nLinked from it:\n((?:    .*\n)+)"
                                  % (re.escape(owner.split(":")[0]), re.escape(version)), notice)
                self.assertIsNotNone(entry, owner)
                self.assertIn("    %s\n" % linked, entry.group(1))
        for text in self.notice_texts:
            self.assertIn(text, notice)

    def test_program_carries_its_version_as_text(self):
        # Stripped and, on Linux, without a version resource, the program still holds the
        # text that the README tells users to look for.
        program = os.path.join(self.unpack(), self.program)
        self.assertIn("flogscan " + project_version(), self.program_texts(program).splitlines())

    def test_unpacked_program_is_stripped_and_runs_on_the_sample(self):
        program = os.path.join(self.unpack(), self.program)
        dump = subprocess.run([self.objdump, "-t", program], stdout=subprocess.PIPE, check=True,
                              text=True).stdout
        self.assertRegex(dump, r"SYMBOL TABLE:\s*no symbols")
        sample = os.path.join(self.first, "build", self.package.preset, "examples", self.sample)
        result = subprocess.run(self.command(program, sample), cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        output = result.stdout.decode()
        self.assertRegex(output, r"^Reading executable: .*sample(\.exe)?\"\n")
        self.assertEqual(len(re.findall(r"^Found D?FLog starting at byte: ", output, re.M)), 6)
        self.assertIn("FLogs found: 4\nDFLogs found: 2\n\nWriting results to output.txt...\n",
                      output)
        with open(os.path.join(self.dir, "output.txt"), "rb") as report:
            text = report.read().decode()
        self.assertTrue(text.startswith("--- INFO START ---\nFLogs found: 4\nDFLogs found: 2\n"))
        self.assertTrue(text.endswith("--- INFO END ---\n" + SAMPLE_ENTRIES), text)


class LinuxPackage(PackageChecks, unittest.TestCase):
    package = LINUX
    program, objdump, sample = "bin/flogscan", "objdump", "sample"
    compiler = "g++"
    # (a text of the library in the program, the file the compiler links for it)
    libraries = [("Fatal glibc error", "libc.a"), ("St9exception", "libstdc++.a")]
    notice_texts = ["LGPL-2.1-or-later", "GNU LESSER GENERAL PUBLIC LICENSE\n"]

    def command(self, program, sample):
        return [program, sample]

    def test_program_needs_no_newer_glibc(self):
        program = os.path.join(self.unpack(), self.program)
        dump = subprocess.run(["objdump", "-T", program], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True).stdout
        needed = {tuple(int(part) for part in version.split("."))
                  for version in re.findall(r"GLIBC_([0-9]+(?:\.[0-9]+)+)", dump)}
        self.assertLessEqual(max(needed, default=(0,)), NEWEST_GLIBC, dump)
        self.assertNotIn("GLIBCXX", dump)

    def test_install_puts_the_same_files_in_place_and_the_man_page_reads(self):
        installed = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", os.path.join(self.first, "build", self.package.preset),
                        "--prefix", installed], check=True, stdout=subprocess.DEVNULL)
        listed = sorted(os.path.relpath(os.path.join(folder, name), installed) +
                        ("/" if name in folders else "")
                        for folder, folders, files in os.walk(installed)
                        for name in folders + files)
        self.assertEqual(listed, self.package.files)
        manual = subprocess.run(["man", "-l", "-P", "cat", "--warnings",
                                 os.path.join(installed, "share/man/man1/flogscan.1")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((manual.returncode, manual.stderr), (0, ""))
        self.assertIn("EXIT STATUS", manual.stdout)


@unittest.skipUnless(WINDOWS, "the Windows package is built with --windows")
class WindowsPackage(PackageChecks, unittest.TestCase):
    package = WINDOWS_ZIP
    program, objdump, sample = "bin/flogscan.exe", "x86_64-w64-mingw32-objdump", "sample.exe"
    compiler = "x86_64-w64-mingw32-g++-posix"
    libraries = [("winpthreads/src/rwlock.c", "libpthread.a"),
                 ("Mingw-w64 runtime failure:", "libmingw32.a"), ("St9exception", "libstdc++.a")]
    # winpthreads' own terms, which ask for their notices in binary copies.
    notice_texts = ["Files: mingw-w64-libraries/winpthreads/*\n",
                    "Copyright: 2010 Lockless Inc.\nLicense: BSD-3-clause-Lockless\n"]

    def command(self, program, sample):
        return [WINE, program, "Z:" + sample.replace("/", "\\")]

    def test_shipped_exe_imports_only_system_dlls_and_names_its_version(self):
        # The checks of the built .exe, by the suite that makes them, on the shipped one.
        environment = dict(os.environ, FLOGSCAN_VERSION=project_version(),
                           FLOGSCAN_OBJDUMP=self.objdump, PYTHONDONTWRITEBYTECODE="1")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "e2e", "main.py"),
                        "--program", os.path.join(self.unpack(), self.program), "--wrapper", WINE,
                        "windows", "executable"], env=environment, check=True,
                       stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
