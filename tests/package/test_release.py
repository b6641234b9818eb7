"""The release folder (builds.py makes it with cmake/release.py): every release file with its
.sha256, SHA256SUMS over them all, the build record (commit, time, checksums and the Debian
packages of the build at their versions), the bill of materials of each program (SPDX 2.3's
required fields, every library of the link map), and the rebuild from the source package that
scripts/check-release makes and compares, which gives every file again, byte for byte, and
which names the packages that differ from the record when a file does not match.
"""

import datetime
import json
import os
import re
import shutil
import subprocess
import unittest

from builds import (DEBIAN_NAME, LINUX, RECORD_NAME, WINDOWS, WINDOWS_ZIP, case_folder,
                    check_release, full_version, git, linked_packages, project_version,
                    release_files, state)

# What the record must name beside the libraries of the link maps: the compilers and what they
# run, binutils, CMake, ninja, Python, the Unicode data and dpkg-deb.
BUILT_WITH = ["g++-12", "gcc-12", "binutils-x86-64-linux-gnu", "libc6-dev", "libstdc++-12-dev",
              "libgcc-12-dev", "linux-libc-dev", "cmake", "cmake-data", "ninja-build",
              "python3-minimal", "unicode-data", "dpkg", "base-files"]
BUILT_WITH_WINDOWS = ["g++-mingw-w64-x86-64-posix", "gcc-mingw-w64-x86-64-posix",
                      "binutils-mingw-w64-x86-64", "mingw-w64-x86-64-dev", "mingw-w64-common"]
# SPDX 2.3's required fields of a document, of its creation information and of a package.
DOCUMENT_FIELDS = ["spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace",
                   "creationInfo"]
PACKAGE_FIELDS = ["name", "SPDXID", "downloadLocation"]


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
        self.assertEqual(fields["Source"], ["flogscan"])
        self.assertEqual(fields["Version"], [project_version()])
        self.assertEqual(fields["Commit"], [git(self.first, "rev-parse", "HEAD").strip()])
        self.assertEqual(fields["Source-Date-Epoch"], [str(state["time"])])
        checksums = {line.split()[2]: line.split()[:2] for line in fields["Checksums-Sha256"]}
        binaries = [name for name in release_files()
                    if name not in ("SHA256SUMS", RECORD_NAME) and "-source." not in name]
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
                # flogscan contains each of them, and the document describes flogscan.
                relations = {(relation["spdxElementId"], relation["relationshipType"],
                              relation["relatedSpdxElement"]) for relation in bill["relationships"]}
                program = by_name["flogscan"]["SPDXID"]
                self.assertIn(("SPDXRef-DOCUMENT", "DESCRIBES", program), relations)
                for name in libraries:
                    self.assertIn((program, "CONTAINS", by_name[name]["SPDXID"]), relations)
                for element, _, related in relations:
                    self.assertTrue({element, related} <= identifiers | {"SPDXRef-DOCUMENT"})
        # The Debian package holds the Linux program, whose bill it shares.
        self.assertNotIn(DEBIAN_NAME + ".spdx.json", os.listdir(self.dist))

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

    def test_a_rebuild_that_differs_names_what_differs_and_why(self):
        # A release whose record names another binutils and whose Debian package is not the
        # one this source builds; and a record of another commit, which no rebuild here is.
        from_source = state["checkouts"]["package"][1]
        fields = parse_record(self.read(RECORD_NAME).decode())
        binutils = "binutils-x86-64-linux-gnu"
        here = installed_version(binutils)
        other_commit = "0" * 40
        cases = [
            ("other versions", {RECORD_NAME: lambda text: text.replace(
                " %s (= %s)" % (binutils, here), " %s (= %s)" % (binutils, "0.1-1")),
                DEBIAN_NAME: lambda data: data + b"\0"},
             [re.escape(DEBIAN_NAME) + " +differs", re.escape(RECORD_NAME) + " +differs",
              re.escape("  %s: the record has 0.1-1, this machine %s" % (binutils, here))]),
            ("another commit", {RECORD_NAME: lambda text: text.replace(
                "Commit: " + fields["Commit"][0], "Commit: " + other_commit)},
             [re.escape("the record is of flogscan %s of commit %s"
                        % (project_version(), other_commit))]),
        ]
        for name, changes, told in cases:
            with self.subTest(name):
                release = os.path.join(self.dir, name.replace(" ", "-"))
                shutil.copytree(self.dist, release)
                for file, change in changes.items():
                    path = os.path.join(release, file)
                    with open(path, "rb") as source:
                        data = source.read()
                    data = (change(data.decode()).encode() if file == RECORD_NAME
                            else change(data))
                    with open(path, "wb") as target:
                        target.write(data)
                result = check_release(from_source, release)
                self.assertEqual(result.returncode, 1, result.stdout)
                for pattern in told:
                    self.assertRegex(result.stdout, pattern)
                self.assertNotIn("every file is the same", result.stdout)
