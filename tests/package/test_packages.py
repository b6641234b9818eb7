"""The release packages, built the way a release is: the three workflow presets in a commit of
the checkout as it is, then the two packages again in the source package unpacked at another
path, and the source package again in a clone of the commit. Both builds of each must give the
same bytes, every entry carrying the commit's time; each package must lie alone beside its
checksum, pass it, hold exactly the files its README lists in one top folder, with a README
that tells of nothing the package lacks and links only inside it, carry the notices of every
library linked into its program and its version as text, and run on the sample (flogscan.exe
under Wine). The Linux program must need no glibc newer than 2.28, relink against another
glibc as its notices say, and install and uninstall as its README says; the .exe must import
only DLLs that Windows ships and declare the systems of its manifest.

    test_packages.py [--windows]

Without --windows the Windows package is not built. flogscan.exe runs through FLOGSCAN_WINE
(scripts/lib/wine when unset), in the Wine prefix and the display that the environment names.
"""

import calendar
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.environ.get("FLOGSCAN_WINE") or os.path.join(ROOT, "scripts", "lib", "wine")
WINDOWS = "--windows" in sys.argv

# The sample's entries as the report lists them, after the summary.
SAMPLE_ENTRIES = (
    "--- FLOGS START ---\n[FLog::Network] connecting to %s\n"
    "[FLog::Graphics] device lost, resetting\n[FLog::Network] connecting to %s\n"
    "[FLog::Audio] output device changed\n--- FLOGS END ---\n--- DFLOGS START ---\n"
    "[DFLog::TaskScheduler] queue length %d\n[DFLog::Startup] line one\nline two\n"
    "--- DFLOGS END ---"
)
# The files of the source package that hold its commit's time and the commit.
EPOCH_FILE = ".source-date-epoch"
COMMIT_FILE = ".source-commit"

state = {}


def project_version():
    """The version of project() in CMakeLists.txt, which every document must name."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as lists:
        return re.search(r"project\(flogscan VERSION ([0-9.]+)", lists.read()).group(1)


def full_version(checkout):
    """The version that the programs built in a checkout carry: the project's, and the first
    12 digits of the checkout's commit as build metadata."""
    return "%s+%s" % (project_version(), git(checkout, "rev-parse", "HEAD").strip()[:12])


def git(folder, *arguments, **options):
    """What a git command prints; it must succeed."""
    return subprocess.run(["git"] + list(arguments), cwd=folder, stdout=subprocess.PIPE,
                          check=True, text=True, **options).stdout


def checkout_time():
    """The time of the checkout's commit: its last commit's, or that of the source package it
    was unpacked from."""
    listed = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if listed.returncode == 0 and listed.stdout.strip():
        return int(listed.stdout)
    with open(os.path.join(ROOT, EPOCH_FILE)) as epoch:
        return int(epoch.read())


def commit_checkout(repository, when):
    """A repository with one commit of the checkout's files as they are now, committed or
    not, without what git ignores (the builds); the checkout itself is left as it is."""
    env = dict(os.environ, GIT_AUTHOR_NAME="flogscan tests", GIT_AUTHOR_EMAIL="tests@flogscan",
               GIT_COMMITTER_NAME="flogscan tests", GIT_COMMITTER_EMAIL="tests@flogscan",
               GIT_AUTHOR_DATE="@%d +0000" % when, GIT_COMMITTER_DATE="@%d +0000" % when)
    work = ["--git-dir=" + repository, "--work-tree=" + ROOT]
    git(ROOT, "--git-dir=" + repository, "init", "-q")
    git(ROOT, *work, "add", "-A", env=env)
    git(ROOT, *work, "commit", "-q", "-m", "The checkout as it is", env=env)


def run_workflow(checkout, preset):
    """Runs a workflow preset in a checkout and keeps what it printed. The time comes from
    the commit, or from the source package's file, never from outside."""
    environment = dict(os.environ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    result = subprocess.run(["cmake", "--workflow", "--preset", preset], cwd=checkout,
                            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    if result.returncode != 0:
        raise RuntimeError("%s in %s failed:\n%s" % (preset, checkout, result.stdout))
    state.setdefault("logs", {})[checkout, preset] = result.stdout


def setUpModule():
    """Builds every artifact twice, as the docstring at the top says."""
    temp = state["temp"] = tempfile.mkdtemp(prefix="flogscan-packages-")
    state["time"] = checkout_time()
    repository = os.path.join(temp, "commit.git")
    commit_checkout(repository, state["time"])
    # Paths of different lengths, so that a path of the checkout that reaches a package shows
    # as a difference.
    first = os.path.join(temp, "a", "flogscan")
    clone = os.path.join(temp, "clone", "of-the-commit", "flogscan")
    for checkout in (first, clone):
        git(temp, "clone", "-q", repository, checkout)
    presets = ["linux-package"] + (["windows-package"] if WINDOWS else [])
    for preset in ["source-package"] + presets:
        run_workflow(first, preset)
    run_workflow(clone, "source-package")
    unpacked = os.path.join(temp, "second-copy", "deeper")
    os.makedirs(unpacked)
    with tarfile.open(SOURCE.path(first)) as archive:
        archive.extractall(unpacked)
    from_source = os.path.join(unpacked, SOURCE.name)
    for preset in presets:
        run_workflow(from_source, preset)
    # Each artifact and the checkout of its second build.
    state["checkouts"] = {"source": (first, clone), "package": (first, from_source)}


def tearDownModule():
    shutil.rmtree(state.get("temp", ""), ignore_errors=True)


class Package:
    """What one artifact must be: (preset, name after the version, archive suffix, files
    inside)."""

    def __init__(self, preset, kind, suffix, files):
        self.preset, self.suffix, self.files = preset, suffix, files
        self.name = "flogscan-%s-%s" % (project_version(), kind)

    def path(self, checkout):
        return os.path.join(checkout, "build", self.preset, self.name + self.suffix)


SOURCE = Package("source-package", "source", ".tar.gz", None)


LINUX = Package("linux-package", "linux-x86_64", ".tar.gz", [
    "bin/", "bin/flogscan", "share/", "share/doc/", "share/doc/flogscan/",
    "share/doc/flogscan/CHANGELOG.md", "share/doc/flogscan/LICENSE",
    "share/doc/flogscan/README.md", "share/doc/flogscan/THIRD-PARTY-NOTICES",
    "share/doc/flogscan/docs/",
    "share/doc/flogscan/docs/open-file-dialog.png", "share/man/", "share/man/man1/",
    "share/man/man1/flogscan.1"])
LINUX.readme = "share/doc/flogscan/README.md"
LINUX.notices = "share/doc/flogscan/THIRD-PARTY-NOTICES"
WINDOWS_ZIP = Package("windows-package", "windows-x86_64", ".zip", [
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


class ArchiveChecks:
    """What every artifact must be: the same bytes from both of its builds, alone beside its
    checksum, named where its workflow ends, and in one top folder whose entries all carry
    the commit's time."""

    package = None
    built_by = "package"

    def setUp(self):
        self.first, self.second = state["checkouts"][self.built_by]
        self.dir = tempfile.mkdtemp(dir=state["temp"], prefix="case")

    def read(self, path):
        """The bytes of a file."""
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

    def test_two_builds_give_the_same_bytes(self):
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

    def test_every_entry_carries_the_commit_time(self):
        path = self.package.path(self.first)
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                # Zip times count seconds in twos.
                times = {calendar.timegm(info.date_time + (0, 0, 0)) // 2
                         for info in archive.infolist()}
            self.assertEqual(times, {state["time"] // 2})
        else:
            with tarfile.open(path) as archive:
                self.assertEqual({member.mtime for member in archive}, {state["time"]})

    def entries(self):
        """The archive's entry names below its one top folder (folders ending in "/"), after
        checking that the top folder is named as the package and comes first."""
        path = self.package.path(self.first)
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                names = archive.namelist()
        else:
            with tarfile.open(path) as archive:
                names = [member.name + ("/" if member.isdir() else "") for member in archive]
        # Everything in one top folder named as the package, as "Extract here" keeps it.
        self.assertEqual(names[0], self.package.name + "/")
        self.assertTrue(all(name.startswith(self.package.name + "/") for name in names))
        return [name[len(self.package.name) + 1:] for name in names[1:]]

    def unpack(self):
        """Unpacks the package and returns the folder of its files."""
        path = self.package.path(self.first)
        unpacked = tempfile.mkdtemp(dir=self.dir, prefix="unpacked")
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                archive.extractall(unpacked)
        else:
            with tarfile.open(path) as archive:
                archive.extractall(unpacked)
        return os.path.join(unpacked, self.package.name)


class SourcePackage(ArchiveChecks, unittest.TestCase):
    package = SOURCE
    built_by = "source"

    def test_holds_the_commit_and_its_time(self):
        # Every file of the commit with the mode git gives it, no history, and the time.
        recorded = {}
        for line in git(self.first, "ls-files", "-s").splitlines():
            mode, _, _, name = line.split(None, 3)
            recorded[name] = 0o755 if mode == "100755" else 0o644
        recorded[EPOCH_FILE] = recorded[COMMIT_FILE] = 0o644
        with tarfile.open(self.package.path(self.first)) as archive:
            files = {member.name.split("/", 1)[1]: member.mode for member in archive
                     if member.isfile()}
            epoch = archive.extractfile(self.package.name + "/" + EPOCH_FILE).read()
            commit = archive.extractfile(self.package.name + "/" + COMMIT_FILE).read()
        self.assertEqual(files, recorded)
        self.assertEqual(epoch, b"%d\n" % state["time"])
        self.assertEqual(commit.decode(), git(self.first, "rev-parse", "HEAD"))
        self.assertFalse(any(name == ".git" or name.startswith(".git/") for name in files))

    def test_unpacked_it_runs_the_readme_build_command(self):
        # scripts/run of the unpacked source package builds the program and examines the
        # sample; its packages were built there already.
        result = subprocess.run([os.path.join(state["checkouts"]["package"][1], "scripts", "run")],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=900)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("FLogs found: 4\nDFLogs found: 2\n", result.stdout)
        with open(os.path.join(self.dir, "output.txt")) as report:
            self.assertTrue(report.read().endswith(SAMPLE_ENTRIES))


class PackageChecks(ArchiveChecks):
    """What each package must be beside that: its files, its README, its notices and its
    program."""

    def read_readme(self, top):
        """The text of the README of the package unpacked at top."""
        with open(os.path.join(top, self.package.readme), encoding="utf-8") as readme:
            return readme.read()

    def test_holds_what_it_promises_and_its_readme_lists(self):
        entries = self.entries()
        self.assertEqual(entries, self.package.files)
        # The README's row of this package names every file in it, and nothing else.
        text = self.read_readme(self.unpack())
        row = re.search(r"(?m)^\| `%s` \|(.*)\|$" % re.escape(self.package.name + self.package.suffix),
                        text)
        self.assertIsNotNone(row, "the README has no row for this package")
        named = [name.replace("\\", "/") for name in re.findall(r"`([^`]+)`", row.group(1))]
        self.assertEqual(named[0], self.package.name)
        self.assertEqual(sorted(named[1:]), sorted(name for name in entries if not name.endswith("/")))

    def test_readme_links_lead_inside_the_package(self):
        top = self.unpack()
        readme_path = os.path.join(top, self.package.readme)
        text = self.read_readme(top)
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

    def test_readme_tells_of_no_file_the_package_lacks(self):
        # The source's own files (the sample, the scripts) are the source package's; the
        # README of a package names only files that the package has, and says where the
        # rest is.
        top = self.unpack()
        text = self.read_readme(top)
        beside = os.path.dirname(os.path.join(top, self.package.readme))
        source_files = set(git(self.first, "ls-files").splitlines())
        # The row of the source package tells of that package's files.
        told = re.sub(r"(?m)^\| `%s` \|.*$" % re.escape(SOURCE.name + SOURCE.suffix), "", text)
        for name in set(re.findall(r"`([^`\s]+)`", told)) & source_files:
            with self.subTest(name=name):
                self.assertTrue(os.path.exists(os.path.join(beside, name)))
        self.assertNotRegex(text, r"(?i)\bsamples?\b")
        self.assertIn(SOURCE.name + SOURCE.suffix, text)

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

    def program_texts(self, program):
        """The printable texts in a program, as strings(1) finds them in every section."""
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
        self.assertIn("flogscan " + full_version(self.first),
                      self.program_texts(program).splitlines())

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
        """The command line that runs the program on the sample."""
        return [program, sample]

    def test_program_needs_no_newer_glibc(self):
        program = os.path.join(self.unpack(), self.program)
        dump = subprocess.run(["objdump", "-T", program], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True).stdout
        needed = {tuple(int(part) for part in version.split("."))
                  for version in re.findall(r"GLIBC_([0-9]+(?:\.[0-9]+)+)", dump)}
        self.assertLessEqual(max(needed, default=(0,)), NEWEST_GLIBC, dump)
        self.assertNotIn("GLIBCXX", dump)

    def readme_commands(self, text, marker):
        """The commands of the README's shell block that holds `marker`."""
        for block in re.findall(r"```sh\n(.*?)```", text, re.S):
            if marker in block:
                return [line for line in block.splitlines() if line.strip()]
        self.fail("the README has no shell block with " + marker)

    def tree(self, top):
        """{path below top: (is a folder, mode, time)} of everything below top."""
        found = {}
        for folder, folders, files in os.walk(top):
            for name in folders + files:
                path = os.path.join(folder, name)
                status = os.lstat(path)
                found[os.path.relpath(path, top)] = (stat.S_ISDIR(status.st_mode),
                                                     stat.S_IMODE(status.st_mode),
                                                     status.st_mtime_ns)
        return found

    def test_readme_install_leaves_folders_be_and_uninstall_undoes_it(self):
        text = self.read_readme(self.unpack())
        install = self.readme_commands(text, "-C ~/.local")
        uninstall = self.readme_commands(text, "rm ")
        # A home in use: the prefix holds other programs' files, all from long ago, and one
        # folder has a mode of its own.
        home = os.path.join(self.dir, "home")
        others = [".local/bin/other", ".local/share/man/man1/other.1",
                  ".local/share/doc/other/README", ".local/share/applications/other.desktop"]
        for name in others:
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "w") as other:
                other.write(name)
        os.chmod(os.path.join(home, ".local", "bin"), 0o700)
        past = calendar.timegm((2001, 2, 3, 4, 5, 6, 0, 0, 0))
        for name in self.tree(home):
            os.utime(os.path.join(home, name), (past, past))
        os.utime(home, (past, past))
        before = self.tree(home)
        env = dict(os.environ, HOME=home)
        folder = os.path.dirname(self.package.path(self.first))
        for command in install:
            subprocess.run(["sh", "-c", command], cwd=folder, env=env, check=True)
        after = self.tree(home)
        added = set(after) - set(before)
        self.assertEqual(added, {os.path.join(".local", name.rstrip("/"))
                                 for name in self.package.files} - set(before))
        # A folder keeps its mode, and its time where the install added nothing to it (the
        # prefix, share, share/man among them).
        kept = [name for name, (is_folder, _, _) in before.items()
                if is_folder and not any(os.path.dirname(new) == name for new in added)]
        self.assertIn(os.path.join(".local", "share", "man"), kept)
        for name, (is_folder, mode, mtime) in before.items():
            if is_folder:
                with self.subTest(folder=name):
                    self.assertEqual(after[name][1], mode)
                    if name in kept:
                        self.assertEqual(after[name][2], mtime)
        installed = subprocess.run([os.path.join(home, ".local", "bin", "flogscan"),
                                    os.path.join(self.first, "build", self.package.preset,
                                                 "examples", self.sample)],
                                   cwd=self.dir, stdout=subprocess.PIPE)
        self.assertEqual(installed.returncode, 0)
        for command in uninstall:
            subprocess.run(["sh", "-c", command], cwd=self.dir, env=env, check=True)
        self.assertEqual(set(self.tree(home)), set(before))
        for name in others:
            with open(os.path.join(home, name)) as other:
                self.assertEqual(other.read(), name)

    def test_notices_relink_against_another_glibc(self):
        # The notices' commands, in the source package's build, against a copy of this
        # system's glibc in a folder of its own: the copy is what is linked, and the program
        # is the package's, byte for byte.
        top = self.unpack()
        with open(os.path.join(top, self.package.notices), encoding="utf-8") as notices:
            notice = notices.read()
        commands = re.search(r"\n    cd (\S+)\n    (g\+\+ (?:.*\\\n)*.*)\n", notice)
        self.assertIsNotNone(commands, "the notices give no relink")
        system_libc = os.path.realpath(subprocess.run(
            ["g++", "-print-file-name=libc.a"], stdout=subprocess.PIPE, check=True,
            text=True).stdout.strip())
        glibc = os.path.join(self.dir, "glibc")
        os.makedirs(os.path.join(glibc, "lib"))
        for path in subprocess.run(["dpkg", "-L", "libc6-dev"], stdout=subprocess.PIPE,
                                   check=True, text=True).stdout.splitlines():
            if os.path.dirname(path) == os.path.dirname(system_libc) and path.endswith((".a", ".o")):
                shutil.copy2(path, os.path.join(glibc, "lib"))
        relinked = os.path.join(self.dir, "relinked")
        command = (commands.group(2).replace("\\\n", " ").replace("GLIBC", glibc)
                   .replace("-o flogscan", "-o " + relinked))
        result = subprocess.run(command + " -Wl,--trace", shell=True, stdout=subprocess.PIPE,
                                text=True, check=True,
                                cwd=os.path.join(self.second, commands.group(1)))
        taken = {os.path.normpath(line.strip()) for line in result.stdout.splitlines()}
        self.assertIn(os.path.join(glibc, "lib", "libc.a"), taken)
        self.assertNotIn(system_libc, {os.path.realpath(path) for path in taken})
        self.assertEqual(self.read(relinked), self.read(os.path.join(top, self.program)))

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
        environment = dict(os.environ, FLOGSCAN_VERSION=full_version(self.first),
                           FLOGSCAN_OBJDUMP=self.objdump, PYTHONDONTWRITEBYTECODE="1")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "e2e", "main.py"),
                        "--program", os.path.join(self.unpack(), self.program), "--wrapper", WINE,
                        "windows", "executable"], env=environment, check=True,
                       stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
