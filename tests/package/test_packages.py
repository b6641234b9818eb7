"""The release packages (builds.py makes them): both builds of each must give the same bytes,
every entry carrying the commit's time; each package must lie beside its checksum, pass it,
hold exactly the files its README lists in one top folder, with a README that tells of
nothing the package lacks and links only inside it, carry the notices of every library linked
into its program and its version as text, and run on the sample (flogscan.exe under Wine).
The Linux program must be static and need only a kernel of the version its glibc supports,
relink against another glibc as its notices say, and install and uninstall as its README says;
the .exe must import only DLLs that Windows ships and declare the systems of its manifest. The
source package, unpacked, must build the program alone, run the README's build command and
pass clang-tidy as a clone does.

flogscan.exe runs through FLOGSCAN_WINE (scripts/lib/wine when unset), in the Wine prefix and the
display that the environment names.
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

from builds import (COMMIT_FILE, EPOCH_FILE, LINUX, ROOT, SAMPLE_ENTRIES, SOURCE, WINDOWS,
                    WINDOWS_ZIP, WINE, case_folder, full_version, git, project_version, state,
                    workflow)

# The oldest kernel that the glibc linked into the Linux program supports, which its ELF note
# names: the program needs no more of the system than that.
KERNEL = "3.2.0"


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
        self.dir = case_folder()

    def read(self, path):
        """The bytes of a file."""
        with open(path, "rb") as source:
            return source.read()

    def beside(self, checkout):
        """The paths of the package and the files made with it (the Debian package, the bill
        of materials) in a checkout's build folder."""
        folder = os.path.dirname(self.package.path(checkout))
        return [os.path.join(folder, name) for name in self.package.beside]

    def test_packages_lie_alone_beside_their_checksums(self):
        folder = os.path.dirname(self.package.path(self.first))
        beside = sorted(name for name in os.listdir(folder)
                        if name.startswith(("flogscan-", "flogscan_")))
        self.assertEqual(beside, sorted(self.package.beside +
                                        [name + ".sha256" for name in self.package.beside]))

    def test_workflow_ends_on_the_package_and_its_checksum(self):
        # What a release's builder reads last is where the two files are: the workflow again,
        # which finds the build done and writes the package anew.
        lines = workflow(self.first, self.package.preset).rstrip("\n").splitlines()
        archive = self.package.path(self.first)
        self.assertEqual([line.split(": ")[-1] for line in lines[-2:]],
                         [archive + " generated.", archive + ".sha256 generated."], lines[-3:])

    def test_two_builds_give_the_same_bytes(self):
        for first, second in zip(self.beside(self.first), self.beside(self.second)):
            for suffix in ["", ".sha256"]:
                with self.subTest(file=os.path.basename(first) + suffix):
                    self.assertEqual(self.read(first + suffix), self.read(second + suffix))

    def test_checksum_file_is_read_by_sha256sum(self):
        for path in self.beside(self.first):
            folder, name = os.path.split(path)
            with self.subTest(file=name):
                self.assertRegex(self.read(path + ".sha256").decode(),
                                 r"^[0-9a-f]{64}  %s\n$" % re.escape(name))
                subprocess.run(["sha256sum", "-c", "--strict", name + ".sha256"], cwd=folder,
                               check=True, stdout=subprocess.DEVNULL)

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

    def test_unpacked_it_passes_clang_tidy_over_the_sources(self):
        # Without git, scripts/tidy still checks the program's own sources, and only them.
        unpacked = state["checkouts"]["package"][1]
        result = subprocess.run([os.path.join(unpacked, "scripts", "tidy")], cwd=unpacked,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=1200)
        self.assertEqual(result.returncode, 0, result.stdout)
        sources = [os.path.join(folder, name) for folder, _, names in os.walk(
            os.path.join(unpacked, "src")) for name in names if name.endswith(".cpp")]
        linux = [path for path in sources if not os.path.basename(path).startswith("windows_")]
        self.assertIn("== clang-tidy: %d files through build/" % len(linux), result.stdout)
        self.assertTrue(result.stdout.endswith("clang-tidy: no findings\n"), result.stdout)

    def test_build_testing_off_configures_no_test(self):
        # CTest's switch: a distributor's build of the unpacked source package with
        # -DBUILD_TESTING=OFF has the program and no test, which the default build has.
        unpacked = state["checkouts"]["package"][1]
        for option, has_tests in [([], True), (["-DBUILD_TESTING=OFF"], False)]:
            with self.subTest(option=option):
                build = os.path.join(self.dir, "build-%s" % has_tests)
                subprocess.run(["cmake", "-S", unpacked, "-B", build, "-G", "Ninja"] + option,
                               check=True, stdout=subprocess.DEVNULL)
                listed = subprocess.run(["ctest", "--test-dir", build, "-N"],
                                        stdout=subprocess.PIPE, check=True, text=True).stdout
                targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"],
                                         stdout=subprocess.PIPE, check=True, text=True).stdout
                self.assertIn("flogscan: ", targets)
                self.assertEqual("Total Tests: 0" not in listed, has_tests, listed)
                self.assertEqual(bool(re.search(r"(?m)^tests/", targets)), has_tests)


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

    def test_readme_starts_with_the_steps_of_its_system(self):
        # After the introduction, what a user of the package's system does; then every other
        # part of the user guide, in the order of the repository's README.
        text = self.read_readme(self.unpack())
        headings = re.findall(r"(?m)^## (.*)$", text)
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
            guide = readme.read().split("<!-- end of user guide -->")[0]
        guide = re.sub(r"<!-- source only -->.*?<!-- end of source only -->", "", guide, flags=re.S)
        ordered = re.findall(r"(?m)^## (.*)$", guide)
        self.assertEqual(headings, [self.steps] + [name for name in ordered if name != self.steps])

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
            text = readme.read()
        for name in self.package.beside:
            self.assertIn("`%s`" % name, text, "README.md does not name " + name)
        with open(os.path.join(ROOT, "CHANGELOG.md")) as changelog:
            text = changelog.read()
        self.assertRegex(text, r"\n## %s - \d{4}-\d\d-\d\d\n" % re.escape(project_version()))
        # Between releases an "Unreleased" heading stands above the versions, and only there.
        headings = re.findall(r"(?m)^## (.*)$", text)
        self.assertRegex(headings[0], r"^(Unreleased|%s - \d{4}-\d\d-\d\d)$"
                         % re.escape(project_version()))
        self.assertNotIn("Unreleased", headings[1:])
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
    steps = "Use it on Linux"
    # (a text of the library in the program, the file the compiler links for it)
    libraries = [("Fatal glibc error", "libc.a"), ("St9exception", "libstdc++.a")]
    notice_texts = ["LGPL-2.1-or-later", "GNU LESSER GENERAL PUBLIC LICENSE\n"]

    def command(self, program, sample):
        """The command line that runs the program on the sample."""
        return [program, sample]

    def test_program_is_static_and_needs_only_a_kernel(self):
        # No loader, no library of the system: what it needs is the x86-64 Linux kernel that
        # its glibc names as the oldest it supports.
        program = os.path.join(self.unpack(), self.program)
        headers = subprocess.run(["readelf", "-lW", "-d", "-n", program], stdout=subprocess.PIPE,
                                 check=True, text=True).stdout
        self.assertNotIn("INTERP", headers)
        self.assertNotIn("(NEEDED)", headers)
        self.assertRegex(headers, r"OS: Linux, ABI: %s\b" % re.escape(KERNEL))
        self.assertIn("Advanced Micro Devices X86-64", subprocess.run(
            ["readelf", "-h", program], stdout=subprocess.PIPE, check=True, text=True).stdout)

    def test_program_is_hardened(self):
        # Position-independent (DYN, static-pie), its relocations read-only (RELRO) and bound
        # at the start (BIND_NOW), its stack not executable; and no .comment, the compilers'
        # names that Debian's stripping takes out too.
        program = os.path.join(self.unpack(), self.program)
        def readelf(*options):
            return subprocess.run(["readelf", "-W"] + list(options) + [program],
                                  stdout=subprocess.PIPE, check=True, text=True).stdout
        self.assertRegex(readelf("-h"), r"(?m)^\s*Type:\s+DYN \(Position-Independent")
        segments = readelf("-l")
        self.assertRegex(segments, r"(?m)^\s*GNU_RELRO\s")
        self.assertRegex(segments, r"(?m)^\s*GNU_STACK\s+(\S+\s+){5}RW\s+0x")
        dynamic = readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")
        self.assertNotIn(" .comment ", readelf("-S"))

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
        # A home in use, whose prefix holds other programs' files, all from long ago, and one
        # folder with a mode of its own; and the home of a new account, without ~/.local.
        others = [".local/bin/other", ".local/share/man/man1/other.1",
                  ".local/share/doc/other/README", ".local/share/applications/other.desktop"]
        for kind, present in [("in use", others), ("new", [])]:
            with self.subTest(home=kind):
                self.install_and_uninstall(os.path.join(self.dir, "home-" + kind.split()[0]),
                                           present, install, uninstall)

    def install_and_uninstall(self, home, others, install, uninstall):
        """The README's install and uninstall in a home that holds the files `others`."""
        os.makedirs(home)
        for name in others:
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "w") as other:
                other.write(name)
        if others:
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
        self.assertEqual(added - {".local"}, {os.path.join(".local", name.rstrip("/"))
                                              for name in self.package.files} - set(before))
        # A folder keeps its mode, and its time where the install added nothing to it (the
        # prefix, share, share/man among them).
        kept = [name for name, (is_folder, _, _) in before.items()
                if is_folder and not any(os.path.dirname(new) == name for new in added)]
        if others:
            self.assertIn(os.path.join(".local", "share", "man"), kept)
        for name, (is_folder, mode, mtime) in before.items():
            if is_folder:
                self.assertEqual(after[name][1], mode, name)
                if name in kept:
                    self.assertEqual(after[name][2], mtime, name)
        installed = subprocess.run([os.path.join(home, ".local", "bin", "flogscan"),
                                    os.path.join(self.first, "build", self.package.preset,
                                                 "examples", self.sample)],
                                   cwd=self.dir, stdout=subprocess.PIPE)
        self.assertEqual(installed.returncode, 0)
        for command in uninstall:
            subprocess.run(["sh", "-c", command], cwd=self.dir, env=env, check=True)
        # What the install made because it was missing stays, as empty folders; nothing
        # else of the package does.
        left = self.tree(home)
        made = {name for name in added if after[name][0]
                and not name.startswith(os.path.join(".local", "share", "doc", "flogscan"))}
        self.assertEqual(set(left), set(before) | made)
        self.assertTrue(all(left[name][0] for name in made))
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
        after = re.search(r"\n    (objcopy \S+) flogscan\n", notice)
        self.assertIsNotNone(after, "the notices take no .comment out of the relinked program")
        result = subprocess.run(command + " -Wl,--trace", shell=True, stdout=subprocess.PIPE,
                                text=True, check=True,
                                cwd=os.path.join(self.second, commands.group(1)))
        taken = {os.path.normpath(line.strip()) for line in result.stdout.splitlines()}
        self.assertIn(os.path.join(glibc, "lib", "libc.a"), taken)
        self.assertNotIn(system_libc, {os.path.realpath(path) for path in taken})
        subprocess.run("%s %s" % (after.group(1), relinked), shell=True, check=True)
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
    steps = "Use it on Windows"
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


