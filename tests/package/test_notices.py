"""cmake/link_documents.py on small linker maps that name this system's own C and C++
libraries: which files it traces to which Debian packages, what the notice then holds, that the
bill of materials and the Debian copyright file name the same packages, and that a linked file
without a notice, or one that could have come from more than one package, fails it.

    test_notices.py
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from bills import assert_program_in_bill

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "cmake", "link_documents.py")


def compiler_file(name):
    """The file the C++ compiler links for `name`, spelled as the linker's map spells it."""
    return subprocess.run(["g++", "-print-file-name=" + name], stdout=subprocess.PIPE,
                          check=True, text=True).stdout.strip()


def owner(path):
    """The package (name:architecture) that holds the file."""
    line = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], stdout=subprocess.PIPE,
                          check=True, text=True).stdout.splitlines()[0]
    return line.split(": ")[0]


def package_field(package, field):
    """A field of the installed package's record."""
    return subprocess.run(["dpkg-query", "-W", "-f=${%s}" % field, package],
                          stdout=subprocess.PIPE, check=True, text=True).stdout


def version(package):
    """The installed version of the package."""
    return package_field(package, "Version")


# What libc.a holds, as glibc's copyright file lists it, its utilities' GPL left out.
GLIBC_LICENCE = ("LGPL-2.1-or-later AND BSD-3-Clause AND ISC AND LicenseRef-glibc-DEC AND "
                 "LicenseRef-glibc-Inner-Net AND LicenseRef-glibc-fdlibm")
UNICODE_LICENCE = "LicenseRef-Unicode-Data-Files-2005"

LIBC, LIBSTDCXX, CRT1, LIBM = (compiler_file(name)
                               for name in ("libc.a", "libstdc++.a", "crt1.o", "libm.a"))

# A map as GNU ld writes one, cut down: members of the C and C++ libraries and of the
# project's own archive, and the inputs of the link in order, among them an archive (libm)
# of which nothing was taken.
MAP = """Archive member included to satisfy reference by file (symbol)

{libstdcxx}(del_ops.o)
                              CMakeFiles/flogscan.dir/main.cpp.o (operator delete(void*))
libflogscan_logic.a(run.cpp.o)
                              CMakeFiles/flogscan.dir/main.cpp.o (flogscan::run())
{libc}(printf.o)  libflogscan_logic.a(run.cpp.o) (printf)

Discarded input sections

 .note.GNU-stack
                0x0000000000000000        0x0 {libc}(printf.o)

Linker script and memory map

LOAD {crt1}
LOAD CMakeFiles/flogscan.dir/main.cpp.o
LOAD libflogscan_logic.a
LOAD {libstdcxx}
LOAD {libm}
LOAD {libc}
""".format(libc=LIBC, libstdcxx=LIBSTDCXX, crt1=CRT1, libm=LIBM)


def fake_dpkg_query(folder, owners):
    """A stand-in for dpkg-query in `folder`, for PATH: -S gives each path of `owners`
    ({path: "package, ..."}) to its packages and asks the real one for the others; -W of a
    package that only `owners` names gives made-up fields."""
    real = shutil.which("dpkg-query")
    made_up = sorted({package.strip() for packages in owners.values()
                      for package in packages.split(",")} - {""})
    script = ["#!/bin/sh", 'if [ "$1" = -S ]; then', "  shift; status=0; rest="]
    script += ['  for path; do case $path in']
    script += ['    %s) echo "%s: $path" ;;' % (path, packages) for path, packages in owners.items()]
    script += ['    *) rest="$rest $path" ;;', "  esac; done"]
    script += ['  [ -n "$rest" ] && { %s -S $rest || status=$?; }' % real, "  exit $status", "fi"]
    script += ['for package; do :; done', 'case $package in']
    script += ['  %s) echo 9.9-fake; exit 0 ;;' % package for package in made_up
               if subprocess.run([real, "-W", package], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode != 0]
    script += ["esac", 'exec %s "$@"' % real]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "dpkg-query")
    with open(path, "w") as fake:
        fake.write("\n".join(script) + "\n")
    os.chmod(path, 0o755)
    return dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])


class Notices(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="flogscan-notices-")
        self.build = os.path.join(self.dir, "build")
        os.mkdir(self.build)
        self.output = os.path.join(self.build, "NOTICES")
        self.spdx = os.path.join(self.build, "flogscan-9.8.7-linux-x86_64.spdx.json")
        self.copyright = os.path.join(self.build, "copyright")
        self.built_using = os.path.join(self.build, "built-using")
        self.outputs = [self.output, self.spdx, self.copyright, self.built_using]
        # The program whose checksums the bill of materials gives.
        self.program = os.path.join(self.build, "flogscan")
        with open(self.program, "wb") as program:
            program.write(b"\x7fELF a program of the test")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def write_notice(self, map_text, env=None, source_dir=ROOT):
        """Runs the writer on the map, as the build runs it, and returns the finished run."""
        map_path = os.path.join(self.build, "flogscan.map")
        with open(map_path, "w") as target:
            target.write(map_text)
        return subprocess.run(
            [sys.executable, SCRIPT, "--map", map_path, "--build-dir", self.build,
             "--source-dir", source_dir, "--version", "9.8.7", "--full-version",
             "9.8.7+0123456789ab", "--commit", "0123456789ab" + "0" * 28, "--time",
             "1700000000", "--program", "bin/flogscan", "--source-package",
             "flogscan-9.8.7-source.tar.gz", "--preset", "linux-package", "--licence",
             "LICENSE", "--notices", self.output, "--spdx", self.spdx, "--program-file",
             self.program, "--debian-copyright",
             self.copyright, "--debian-built-using", self.built_using],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def read(self, path):
        with open(path, encoding="utf-8") as source:
            return source.read()

    def test_each_linked_system_file_brings_its_packages_notice(self):
        result = self.write_notice(MAP)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        text = self.read(self.output)
        self.assertTrue(text.startswith("flogscan 9.8.7: the libraries linked into bin/flogscan\n"))
        libc_package, cxx_package = owner(LIBC), owner(LIBSTDCXX)
        for package, files, licence in [
                (libc_package, [CRT1, LIBC], GLIBC_LICENCE),
                (cxx_package, [LIBSTDCXX], "GPL-3.0-or-later WITH GCC-exception-3.1")]:
            with self.subTest(package=package):
                entry = "\n%s %s\nLinked from it:\n%s\nLicence: %s\n" % (
                    package.split(":")[0], version(package),
                    "\n".join("    " + os.path.realpath(path) for path in files), licence)
                self.assertIn(entry, text)
                with open("/usr/share/doc/%s/copyright" % package.split(":")[0]) as copyright:
                    self.assertIn(copyright.read().rstrip("\n"), text)
        # An archive of which nothing was taken is no part of the program; the project's own
        # files are flogscan's, under its licence, and named only as what a relink links.
        self.assertNotIn(os.path.realpath(LIBM), text)
        self.assertNotIn("    libflogscan_logic.a\n", text.split("g++ -static")[0])
        # glibc: the version linked, its licence, and a relink of the project's own objects.
        self.assertIn("Debian package libc6-dev, version %s," % version(libc_package),
                      " ".join(text.split()))
        self.assertIn("LGPL-2.1-or-later", text)
        self.assertIn("flogscan-9.8.7-source.tar.gz", text)
        self.assertIn("    cmake --build --preset linux-package\n", text)
        self.assertIn("    g++ -static-pie -s -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack "
                      "-B GLIBC/lib -L GLIBC/lib -o flogscan \\\n"
                      "        CMakeFiles/flogscan.dir/main.cpp.o \\\n"
                      "        libflogscan_logic.a\n"
                      "    objcopy --remove-section=.comment flogscan\n", text)
        # The Unicode data that the program is compiled with, under its package's licence.
        unicode = "unicode-data %s\nThe program's Unicode data was made from its files:\n" \
                  "    src/text/unicode_tables.inc\nLicence: %s\n" % (version("unicode-data"),
                                                                    UNICODE_LICENCE)
        self.assertIn(unicode, text)
        with open("/usr/share/doc/unicode-data/copyright") as copyright:
            self.assertIn(copyright.read().rstrip("\n"), text)
        # Each licence named by a reference of its own, with its text.
        for reference, opening in [
                (UNICODE_LICENCE, "UNICODE, INC. LICENSE AGREEMENT - DATA FILES AND SOFTWARE\n"),
                ("LicenseRef-glibc-DEC", "The DNS resolver code"),
                ("LicenseRef-glibc-Inner-Net", "The files inet/getnameinfo.c"),
                ("LicenseRef-glibc-fdlibm", "Files from Sun fdlibm")]:
            with self.subTest(reference=reference):
                self.assertRegex(text, r"\n=+\n%s: .*\nAs the copyright file of \S+ gives it\n"
                                       r"-+\n%s" % (re.escape(reference), re.escape(opening)))
        # The licences that the copyright files refer to, each once.
        with open("/usr/share/common-licenses/LGPL-2.1") as lgpl:
            self.assertEqual(text.count(lgpl.read().rstrip("\n")), 1)

    def test_every_document_names_the_same_packages(self):
        # The bill of materials and the Debian package's copyright file come from the same
        # trace as the notice: each names every package of it, with its version and licence.
        self.assertEqual(self.write_notice(MAP).returncode, 0)
        notice = self.read(self.output)
        listed = re.findall(r"\n=+\n(\S+) (\S+)\n.*\n(?:    .*\n)+Licence: (.*)\n", notice)
        self.assertEqual(sorted(name for name, _, _ in listed),
                         sorted({owner(LIBC).split(":")[0], owner(LIBSTDCXX).split(":")[0],
                                 "unicode-data"}))
        bill = json.loads(self.read(self.spdx))
        packages = {package["name"]: package for package in bill["packages"]}
        copyright = self.read(self.copyright)
        for name, package_version, licence in listed:
            with self.subTest(package=name):
                self.assertEqual((packages[name]["versionInfo"],
                                  packages[name]["licenseDeclared"]), (package_version, licence))
                self.assertIn(" %s %s" % (name, package_version), " ".join(copyright.split()))
        self.assertEqual(set(packages) - {name for name, _, _ in listed}, {"flogscan"})
        # The bill of materials: the program as a file with its checksums, in the package;
        # the libraries it links statically, the Unicode data the package contains; each
        # package's own architecture in its package URL.
        with open(self.program, "rb") as program:
            assert_program_in_bill(self, bill, "./bin/flogscan", program.read(),
                                   [name for name, _, _ in listed])
        for name, _, _ in listed:
            with self.subTest(purl=name):
                architecture = package_field(name, "Architecture")
                self.assertRegex(packages[name]["externalRefs"][0]["referenceLocator"],
                                 r"^pkg:deb/debian/%s@[^?]+\?arch=%s&distro=\S+$"
                                 % (re.escape(name), architecture))
        # The Unicode data's licence is the same reference in every document, with one text.
        extracted = {info["licenseId"]: info for info in bill["hasExtractedLicensingInfos"]}
        unicode_text = extracted[UNICODE_LICENCE]["extractedText"]
        self.assertTrue(unicode_text.startswith("UNICODE, INC. LICENSE AGREEMENT"))
        self.assertTrue(all(info.get("name") for info in extracted.values()))
        self.assertIn(unicode_text, notice)
        self.assertIn("Files: src/text/unicode_tables.inc\nCopyright: Unicode, Inc.\n"
                      "License: %s\n" % UNICODE_LICENCE, copyright)
        paragraph = re.search(r"(?m)^License: %s\n((?: .*\n)+)" % re.escape(UNICODE_LICENCE),
                              copyright)
        self.assertEqual(["" if line == " ." else line[1:].rstrip()
                          for line in paragraph.group(1).rstrip("\n").split("\n")],
                         [line.rstrip() for line in unicode_text.split("\n")])
        # flogscan's own licence under the copyright format's name for it.
        self.assertIn("Files: *\nCopyright: The flogscan authors\nLicense: Expat\n", copyright)
        self.assertEqual(self.read(self.built_using), "gcc-12 (= %s), glibc (= %s)\n" % (
            package_field(owner(LIBSTDCXX), "source:Version"),
            package_field(owner(LIBC), "source:Version")))

    def test_the_file_the_map_names_gives_the_package(self):
        # A libc.a at another place, as a cross toolchain's: the package that holds that very
        # file is the one named, whatever other package holds a file of the same name.
        elsewhere = os.path.join(self.dir, "usr", "x86_64-linux-gnu", "lib", "libc.a")
        os.makedirs(os.path.dirname(elsewhere))
        shutil.copyfile(LIBC, elsewhere)
        env = fake_dpkg_query(os.path.join(self.dir, "tools"), {elsewhere: owner(LIBSTDCXX)})
        result = self.write_notice(MAP.replace(LIBC, elsewhere), env)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        text = self.read(self.output)
        self.assertIn("Linked from it:\n    %s\n" % os.path.realpath(LIBSTDCXX), text)
        self.assertRegex(text, r"\n%s .*\nLinked from it:\n(    .*\n)*    %s\n"
                         % (re.escape(owner(LIBSTDCXX).split(":")[0]), re.escape(elsewhere)))
        self.assertNotIn(os.path.realpath(LIBC), text)

    def test_a_linked_file_without_a_notice_fails(self):
        stray = os.path.join(self.dir, "elsewhere", "libstray.a")
        os.makedirs(os.path.dirname(stray))
        with open(stray, "wb") as archive:
            archive.write(b"!<arch>\n")
        tools = os.path.join(self.dir, "tools")
        real_libc = os.path.realpath(LIBC)
        # One file that two packages hold (as the /usr and the /lib name of one file may be
        # recorded); a package without a copyright file; one whose licence is not known here.
        two_owners = fake_dpkg_query(tools + "-two", {real_libc: "libc6-dev:amd64, libc6-dev-amd64-cross"})
        ghost = fake_dpkg_query(tools + "-ghost", {real_libc: "flogscan-ghost:amd64"})
        unknown = fake_dpkg_query(tools + "-unknown", {real_libc: "base-files"})
        unicode_source = os.path.join(self.dir, "source")
        os.makedirs(os.path.join(unicode_source, "src", "text"))
        with open(os.path.join(unicode_source, "src", "text", "unicode_tables.inc"), "w") as table:
            table.write("// Generated from UnicodeData.txt, Unicode 99.0.0.\n")
        cases = [
            ("an archive that no package holds", MAP + "LOAD %s\n%s(stray.o)\n" % (stray, stray),
             None, ROOT, [stray, "no Debian package holds it"]),
            ("a file that two packages hold", MAP, two_owners, ROOT,
             [real_libc, "libc6-dev-amd64-cross, libc6-dev:amd64"]),
            ("a package without a copyright file", MAP, ghost, ROOT, ["flogscan-ghost:amd64"]),
            ("a package whose licence is not known", MAP, unknown, ROOT,
             ["no licence is known for the package base-files"]),
            ("Unicode data of another version", MAP, None, unicode_source,
             ["Unicode 99.0.0", "unicode-data " + version("unicode-data")]),
            ("no record of a link", "not a map\n", None, ROOT, ["is it a linker map?"]),
        ]
        for name, map_text, env, source_dir, named in cases:
            with self.subTest(name):
                for path in self.outputs:
                    with open(path, "w") as earlier:
                        earlier.write("an earlier document")
                result = self.write_notice(map_text, env, source_dir)
                self.assertEqual(result.returncode, 1)
                for text in named:
                    self.assertIn(text, result.stderr)
                for path in self.outputs:
                    self.assertFalse(os.path.exists(path), "%s was left in place" % path)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
