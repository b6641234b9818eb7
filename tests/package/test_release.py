"""The release folder (builds.py makes it with cmake/release.py): every release file with its
.sha256, SHA256SUMS over them all, the build record (commit, time, checksums and the Debian
packages of the build at their versions, the programs the build ran among them, claiming no
format of Debian's), the Debian package's buildinfo as Debian's tools read it, the bill of
materials of each program (SPDX 2.3's required fields, every library of the link map), and
the rebuild from the source package that scripts/check-release makes and compares, which
gives every file again, byte for byte; and check-release on copies of the release that differ,
which it judges by the packages and the bills of materials.
"""

import datetime
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import tarfile
import unittest
import zipfile

from bills import assert_program_in_bill
from builds import (BUILDINFO_NAME, DEBIAN_NAME, LINUX, PYTHON, RECORD_NAME, SOURCE, WINDOWS,
                    WINDOWS_ZIP, case_folder, check_release, full_version, git,
                    linked_packages, project_version, release_files, state)

# What the record must name beside the libraries of the link maps: the compilers and what they
# run, binutils, CMake, ninja, Python, the Unicode data and dpkg-deb.
# tar writes the data of the Debian package, run by dpkg-deb.
BUILT_WITH = ["g++-12", "gcc-12", "binutils-x86-64-linux-gnu", "libc6-dev", "libstdc++-12-dev",
              "libgcc-12-dev", "linux-libc-dev", "cmake", "cmake-data", "ninja-build",
              "python3-minimal", "unicode-data", "dpkg", "tar", "base-files"]
BUILT_WITH_WINDOWS = ["g++-mingw-w64-x86-64-posix", "gcc-mingw-w64-x86-64-posix",
                      "binutils-mingw-w64-x86-64", "mingw-w64-x86-64-dev", "mingw-w64-common"]
# SPDX 2.3's required fields of a document, of its creation information and of a package.
DOCUMENT_FIELDS = ["spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace",
                   "creationInfo"]
PACKAGE_FIELDS = ["name", "SPDXID", "downloadLocation"]
# The fields that deb-buildinfo(5) requires.
BUILDINFO_FIELDS = ["Format", "Source", "Binary", "Architecture", "Version", "Checksums-Md5",
                    "Checksums-Sha1", "Checksums-Sha256", "Build-Architecture",
                    "Installed-Build-Depends", "Environment"]
# What python3-debian reads of a buildinfo, as JSON: every field, the names and versions of
# its Installed-Build-Depends, and its Environment.
READ_BUILDINFO = """
import json, sys
from debian import deb822
with open(sys.argv[1]) as text:
    info = deb822.BuildInfo(text)
depends = [[(relation["name"], relation["archqual"], relation["version"])
            for relation in alternatives] for alternatives in info.relations["installed-build-depends"]]
print(json.dumps({"fields": {key: info.get_as_string(key) for key in info}, "depends": depends,
                  "environment": dict(info.get_environment())}))
"""


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], stdout=subprocess.PIPE,
                          check=True, text=True).stdout


def parse_record(text):
    """{field: [lines]} of a build record, a field's first line after its name included."""
    fields, current = {}, None
    for line in text.splitlines():
        if line.startswith(" "):
            fields[current].append(line[1:])
        else:
            current, _, value = line.partition(": ")
            current = current.rstrip(":")
            fields[current] = [value] if value else []
    return fields


class ReleaseFolder(unittest.TestCase):
    def setUp(self):
        self.first = state["checkouts"]["package"][0]
        self.dist = state["dist"]
        self.dir = case_folder()

    def read(self, name, folder=None):
        with open(os.path.join(folder or self.dist, name), "rb") as source:
            return source.read()

    def test_holds_every_release_file_with_its_checksum_and_sha256sums(self):
        names = sorted(os.listdir(self.dist))
        self.assertEqual(names, sorted(release_files() + [name + ".sha256" for name in
                                                          release_files() if name != "SHA256SUMS"]))
        for name in release_files():
            if name == "SHA256SUMS":
                continue
            with self.subTest(file=name):
                self.assertRegex(self.read(name + ".sha256").decode(),
                                 r"^[0-9a-f]{64}  %s\n$" % re.escape(name))
                subprocess.run(["sha256sum", "-c", "--strict", name + ".sha256"], cwd=self.dist,
                               check=True, stdout=subprocess.DEVNULL)
        listed = re.findall(r"(?m)^[0-9a-f]{64}  (\S+)$", self.read("SHA256SUMS").decode())
        self.assertEqual(listed, sorted(name for name in release_files() if name != "SHA256SUMS"))
        subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=self.dist, check=True,
                       stdout=subprocess.DEVNULL)

    def test_record_names_the_commit_the_time_the_files_and_the_build_packages(self):
        fields = parse_record(self.read(RECORD_NAME).decode())
        # The project's own record, which claims no format of Debian's.
        self.assertNotIn("Format", fields)
        self.assertEqual(fields["Source"], ["flogscan"])
        self.assertEqual(fields["Version"], [project_version()])
        self.assertEqual(fields["Commit"], [git(self.first, "rev-parse", "HEAD").strip()])
        self.assertEqual(fields["Source-Date-Epoch"], [str(state["time"])])
        checksums = {line.split()[2]: line.split()[:2] for line in fields["Checksums-Sha256"]}
        binaries = [name for name in release_files()
                    if name not in ("SHA256SUMS", RECORD_NAME) and "-source." not in name]
        self.assertIn(BUILDINFO_NAME, binaries)
        self.assertEqual(sorted(checksums), binaries)
        for name, (digest, size) in checksums.items():
            with self.subTest(file=name):
                self.assertEqual((digest, int(size)), (
                    subprocess.run(["sha256sum", name], cwd=self.dist, stdout=subprocess.PIPE,
                                   check=True, text=True).stdout.split()[0],
                    os.path.getsize(os.path.join(self.dist, name))))
        environment = {}
        for line in fields["Build-Environment"]:
            match = re.fullmatch(r"(\S+) \(= (\S+)\),?", line)
            self.assertIsNotNone(match, line)
            environment[match.group(1)] = match.group(2)
        self.assertEqual(list(environment), sorted(environment))
        needed = BUILT_WITH + (BUILT_WITH_WINDOWS if WINDOWS else [])
        for package in needed + list(self.linked()):
            with self.subTest(package=package):
                self.assertEqual(environment.get(package), installed_version(package))

    def installed(self):
        """{name: (architecture, version, [[alternative names] of each dependency])} of every
        installed package, and the names of the essential ones."""
        listed = subprocess.run(
            ["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Architecture}\t"
             "${Version}\t${Essential}\t${Pre-Depends}, ${Depends}\t${Provides}\n"],
            stdout=subprocess.PIPE, check=True, text=True).stdout
        installed, essential, provided = {}, set(), {}
        for line in listed.splitlines():
            status, name, architecture, version, is_essential, depends, provides = line.split("\t")
            if status[1] != "i":
                continue
            installed.setdefault(name, []).append((architecture, version, [
                [re.split(r"[\s(:\[<]", alternative.strip())[0]
                 for alternative in dependency.split("|")]
                for dependency in depends.split(",") if dependency.strip()]))
            for virtual in provides.split(","):
                if virtual.strip():
                    provided.setdefault(virtual.split()[0], set()).add(name)
            if is_essential == "yes":
                essential.add(name)
        return installed, essential, provided

    def test_buildinfo_is_debians_and_lists_what_the_build_depends_on(self):
        # Read as Debian's own tools read it (python3-debian), and checked here field by
        # field, as its reader takes nearly anything.
        path = os.path.join(self.dist, BUILDINFO_NAME)
        read = json.loads(subprocess.run([PYTHON, "-c", READ_BUILDINFO, path],
                                         stdout=subprocess.PIPE, check=True, text=True).stdout)
        fields = read["fields"]
        for field in BUILDINFO_FIELDS:
            with self.subTest(field=field):
                self.assertTrue(fields.get(field, "").strip(), field)
        self.assertEqual((fields["Format"], fields["Source"], fields["Binary"],
                          fields["Architecture"], fields["Version"], fields["Build-Architecture"]),
                         ("1.0", "flogscan", "flogscan", "amd64", project_version() + "-1", "amd64"))
        package = self.read(DEBIAN_NAME)
        for field, digest in [("Checksums-Md5", hashlib.md5), ("Checksums-Sha1", hashlib.sha1),
                              ("Checksums-Sha256", hashlib.sha256)]:
            with self.subTest(field=field):
                self.assertEqual(fields[field].split(), [digest(package).hexdigest(),
                                                         str(len(package)), DEBIAN_NAME])
        self.assertEqual(read["environment"], {"SOURCE_DATE_EPOCH": str(state["time"])})
        self.assertIn('\nEnvironment:\n SOURCE_DATE_EPOCH="%d"\n' % state["time"],
                      self.read(BUILDINFO_NAME).decode())
        # Each dependency one package at its exact installed version.
        installed, essential, provided = self.installed()
        depends = {}
        for alternatives in read["depends"]:
            self.assertEqual(len(alternatives), 1, alternatives)
            name, architecture, (relation, version) = alternatives[0]
            self.assertEqual(relation, "=")
            depends[name if not architecture else name + ":" + architecture] = version
            self.assertIn(version, [record[1] for record in installed[name]], name)
        # The set deb-buildinfo(5) defines: the essential packages, build-essential and the
        # Linux build's packages, with every installed package they depend on.
        roots = set(essential) | {"build-essential"} | set(BUILT_WITH) | set(linked_packages(
            os.path.join(self.first, "build", LINUX.preset, "flogscan.map"), self.first))
        for name in sorted(roots):
            with self.subTest(root=name):
                self.assertIn(name, depends)
        for name in sorted(depends):
            for _, _, dependencies in installed[name.split(":")[0]]:
                for alternatives in dependencies:
                    for alternative in alternatives:
                        if alternative in installed:
                            self.assertIn(alternative, depends, "%s depends on it" % name)
                            continue
                        for provider in provided.get(alternative, ()):
                            self.assertIn(provider, depends, "%s depends on %s, which it provides"
                                          % (name, alternative))

    def linked(self):
        """{package: version} of the libraries of every program's link map."""
        found = {}
        for package in [LINUX] + ([WINDOWS_ZIP] if WINDOWS else []):
            found.update(linked_packages(
                os.path.join(self.first, "build", package.preset, "flogscan.map"), self.first))
        return found

    def test_bills_of_materials_have_spdx_fields_and_every_linked_library(self):
        for package in [LINUX] + ([WINDOWS_ZIP] if WINDOWS else []):
            with self.subTest(bill=package.bill):
                bill = json.loads(self.read(package.bill))
                for field in DOCUMENT_FIELDS:
                    self.assertIn(field, bill)
                self.assertEqual((bill["spdxVersion"], bill["dataLicense"], bill["SPDXID"]),
                                 ("SPDX-2.3", "CC0-1.0", "SPDXRef-DOCUMENT"))
                self.assertEqual(bill["name"], package.name)
                # The same bytes from every build of the commit: its time, not the build's;
                # a namespace of the version and the commit, not a random one.
                created = datetime.datetime.fromtimestamp(state["time"], datetime.timezone.utc)
                self.assertEqual(bill["creationInfo"]["created"],
                                 created.strftime("%Y-%m-%dT%H:%M:%SZ"))
                self.assertTrue(bill["creationInfo"]["creators"])
                for creator in bill["creationInfo"]["creators"]:
                    self.assertRegex(creator, r"^(Tool|Organization|Person): \S")
                commit = git(self.first, "rev-parse", "HEAD").strip()
                self.assertRegex(bill["documentNamespace"], r"^https?://[^#\s]+$")
                self.assertIn(project_version(), bill["documentNamespace"])
                self.assertIn(commit, bill["documentNamespace"])
                identifiers = set()
                for entry in bill["packages"]:
                    for field in PACKAGE_FIELDS:
                        self.assertIn(field, entry)
                    self.assertRegex(entry["SPDXID"], r"^SPDXRef-[A-Za-z0-9.-]+$")
                    self.assertNotIn(entry["SPDXID"], identifiers)
                    identifiers.add(entry["SPDXID"])
                    if entry.get("filesAnalyzed", True):
                        self.assertIn("packageVerificationCode", entry)
                    self.licence_is_an_expression(entry["licenseDeclared"], bill)
                by_name = {entry["name"]: entry for entry in bill["packages"]}
                self.assertEqual(by_name["flogscan"]["versionInfo"], full_version(self.first))
                libraries = linked_packages(os.path.join(self.first, "build", package.preset,
                                                         "flogscan.map"), self.first)
                libraries["unicode-data"] = installed_version("unicode-data")
                for name, version in libraries.items():
                    self.assertEqual(by_name[name]["versionInfo"], version, name)
                self.assertEqual(set(by_name) - set(libraries), {"flogscan"})
                # The document describes flogscan, whose package contains its program, the
                # very file of the package (its SHA1 and SHA256), and the Unicode data; the
                # program links the libraries statically.
                assert_program_in_bill(self, bill, "./" + self.program_in(package),
                                       self.packaged_program(package), libraries)
                # Each package URL with the architecture dpkg gives that package.
                for name in libraries:
                    architecture = subprocess.run(
                        ["dpkg-query", "-W", "-f=${Architecture}", name], stdout=subprocess.PIPE,
                        check=True, text=True).stdout
                    self.assertIn("?arch=%s&" % architecture,
                                  by_name[name]["externalRefs"][0]["referenceLocator"], name)
        # The Debian package holds the Linux program, whose bill it shares.
        self.assertNotIn(DEBIAN_NAME + ".spdx.json", os.listdir(self.dist))

    def program_in(self, package):
        """The program's path inside a package."""
        return "bin/flogscan.exe" if package is WINDOWS_ZIP else "bin/flogscan"

    def packaged_program(self, package):
        """The bytes of the program as the package in the release folder holds it."""
        path = os.path.join(self.dist, package.name + package.suffix)
        inside = package.name + "/" + self.program_in(package)
        if package is WINDOWS_ZIP:
            with zipfile.ZipFile(path) as archive:
                return archive.read(inside)
        with tarfile.open(path) as archive:
            return archive.extractfile(inside).read()

    def licence_is_an_expression(self, expression, bill):
        """Checks an SPDX licence expression's form: identifiers joined by AND, OR and WITH,
        every LicenseRef- defined by the document."""
        tokens = re.findall(r"\(|\)|[^\s()]+", expression)
        self.assertTrue(tokens, expression)
        defined = {entry["licenseId"] for entry in bill.get("hasExtractedLicensingInfos", [])}
        expect_term = True
        for token in tokens:
            if token in "()":
                continue
            if expect_term:
                self.assertRegex(token, r"^(LicenseRef-)?[A-Za-z0-9][A-Za-z0-9.+-]*$", expression)
                if token.startswith("LicenseRef-"):
                    self.assertIn(token, defined)
            else:
                self.assertIn(token, ("AND", "OR", "WITH"), expression)
            expect_term = not expect_term
        self.assertFalse(expect_term, expression)

    def test_rebuild_from_the_source_package_gives_every_file_again(self):
        check = state["check"]
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertIn("check-release: every file is the same as the release's", check.stdout)
        rebuilt = state["rebuild"]
        self.assertEqual(sorted(os.listdir(rebuilt)), sorted(os.listdir(self.dist)))
        for name in sorted(os.listdir(self.dist)):
            with self.subTest(file=name):
                self.assertEqual(self.read(name, rebuilt), self.read(name))

    def release_copy(self, name, changes, checksums_anew=True):
        """A copy of the release with `changes` ({file: function of its bytes}) made, and its
        checksums, the .sha256 of each changed file and SHA256SUMS, made anew unless not."""
        release = os.path.join(self.dir, name.replace(" ", "-"))
        shutil.copytree(self.dist, release)
        for file, change in changes.items():
            path = os.path.join(release, file)
            with open(path, "rb") as source:
                data = change(source.read())
            with open(path, "wb") as target:
                target.write(data)
            if checksums_anew:
                digest = hashlib.sha256(data).hexdigest()
                with open(path + ".sha256", "w") as target:
                    target.write("%s  %s\n" % (digest, file))
                with open(os.path.join(release, "SHA256SUMS")) as source:
                    listed = source.read()
                with open(os.path.join(release, "SHA256SUMS"), "w") as target:
                    target.write(re.sub(r"(?m)^[0-9a-f]{64}(  %s)$" % re.escape(file),
                                        digest + r"\1", listed))
        return release

    def test_a_release_that_differs_is_judged_by_its_packages(self):
        # A record of another binutils changes no package: the check passes and says which
        # version differs. A Debian package that is not the one this source builds fails it,
        # naming the package and the versions.
        from_source = state["checkouts"]["package"][1]
        binutils = "binutils-x86-64-linux-gnu"
        here = installed_version(binutils)
        other = lambda data: data.replace(b" %s (= %s)" % (binutils.encode(), here.encode()),
                                          b" %s (= 0.1-1)" % binutils.encode())
        version_line = re.escape("  %s: the record has 0.1-1, this machine %s" % (binutils, here))
        cases = [
            ("other versions", {RECORD_NAME: other}, 0,
             [re.escape(RECORD_NAME) + " +differs", re.escape(DEBIAN_NAME) + " +same",
              "every package and bill of materials is the same as the release's", version_line]),
            ("a package that differs", {RECORD_NAME: other, DEBIAN_NAME: lambda data: data + b"\0"},
             1, [re.escape(DEBIAN_NAME) + " +differs",
                 re.escape("check-release: 1 file differs from the release's: " + DEBIAN_NAME),
                 version_line]),
        ]
        for name, changes, status, told in cases:
            with self.subTest(name):
                result = check_release(from_source, self.release_copy(name, changes))
                self.assertEqual(result.returncode, status, result.stdout)
                for pattern in told:
                    self.assertRegex(result.stdout, pattern)
                self.assertNotIn("every file is the same", result.stdout)

    def test_a_release_that_is_not_this_source_fails_before_the_build(self):
        # Files that their checksums do not match, a record of another commit and a source
        # package of other files: each is told before anything is built.
        from_source = state["checkouts"]["package"][1]
        fields = parse_record(self.read(RECORD_NAME).decode())
        other_commit = "0" * 40

        def other_readme(data):
            """The source package with another README."""
            packed = io.BytesIO()
            with tarfile.open(fileobj=io.BytesIO(data)) as source, \
                    tarfile.open(fileobj=packed, mode="w:gz", format=tarfile.USTAR_FORMAT) as copy:
                for member in source:
                    content = source.extractfile(member).read() if member.isfile() else None
                    if member.name.endswith("/README.md") and member.name.count("/") == 1:
                        content += b"\nchanged\n"
                        member.size = len(content)
                    copy.addfile(member, io.BytesIO(content) if content is not None else None)
            return packed.getvalue()

        cases = [
            ("a damaged package", {DEBIAN_NAME: lambda data: data + b"\0"}, False,
             [re.escape("%s does not match its checksum in %s.sha256" % (DEBIAN_NAME, DEBIAN_NAME)),
              re.escape("%s does not match its checksum in SHA256SUMS" % DEBIAN_NAME)]),
            ("another commit", {RECORD_NAME: lambda data: data.replace(
                b"Commit: " + fields["Commit"][0].encode(), b"Commit: " + other_commit.encode())},
             True, [re.escape("the record is of flogscan %s of commit %s"
                              % (project_version(), other_commit))]),
            ("other sources", {SOURCE.name + SOURCE.suffix: other_readme}, True,
             [re.escape("README.md differs from this tree's")]),
        ]
        for name, changes, anew, told in cases:
            with self.subTest(name):
                result = check_release(from_source, self.release_copy(name, changes, anew))
                self.assertEqual(result.returncode, 1, result.stdout)
                for pattern in told:
                    self.assertRegex(result.stdout, pattern)
                self.assertNotIn("Building CXX object", result.stdout)
                self.assertNotIn("== comparison", result.stdout)
