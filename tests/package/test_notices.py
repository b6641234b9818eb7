"""cmake/link_notices.py on small linker maps that name this system's own C and C++ libraries:
which files it traces to which Debian packages and what the notice then holds, and that a
linked file without a notice fails it.

    test_notices.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "cmake", "link_notices.py")


def compiler_file(name):
    """The file the C++ compiler links for `name`, spelled as the linker's map spells it."""
    return subprocess.run(["g++", "-print-file-name=" + name], stdout=subprocess.PIPE,
                          check=True, text=True).stdout.strip()


def owner(path):
    """The package (name:architecture) that holds the file."""
    line = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], stdout=subprocess.PIPE,
                          check=True, text=True).stdout.splitlines()[0]
    return line.split(": ")[0]


def version(package):
    """The installed version of the package."""
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                          stdout=subprocess.PIPE, check=True, text=True).stdout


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


class Notices(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="flogscan-notices-")
        self.build = os.path.join(self.dir, "build")
        os.mkdir(self.build)
        self.output = os.path.join(self.build, "NOTICES")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def write_notice(self, map_text, env=None):
        """Runs the writer on the map, as the build runs it, and returns the finished run."""
        map_path = os.path.join(self.build, "flogscan.map")
        with open(map_path, "w") as target:
            target.write(map_text)
        return subprocess.run(
            [sys.executable, SCRIPT, map_path, self.output, self.build, ROOT, "bin/flogscan",
             "9.8.7", "flogscan-9.8.7-source.tar.gz", "linux-package", "LICENSE"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def test_each_linked_system_file_brings_its_packages_notice(self):
        result = self.write_notice(MAP)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(self.output) as notice:
            text = notice.read()
        self.assertTrue(text.startswith("flogscan 9.8.7: the libraries linked into bin/flogscan\n"))
        libc_package, cxx_package = owner(LIBC), owner(LIBSTDCXX)
        for package, files in [(libc_package, [CRT1, LIBC]), (cxx_package, [LIBSTDCXX])]:
            with self.subTest(package=package):
                entry = "\n%s %s\nLinked from it:\n%s\n" % (
                    package.split(":")[0], version(package),
                    "\n".join("    " + os.path.realpath(path) for path in files))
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
        self.assertIn("g++ -static -s -B GLIBC/lib -L GLIBC/lib -o flogscan \\\n"
                      "        CMakeFiles/flogscan.dir/main.cpp.o \\\n"
                      "        libflogscan_logic.a\n", text)
        # The licences that the copyright files refer to, each once.
        with open("/usr/share/common-licenses/LGPL-2.1") as lgpl:
            self.assertEqual(text.count(lgpl.read().rstrip("\n")), 1)

    def test_a_linked_file_without_a_notice_fails(self):
        stray = os.path.join(self.dir, "elsewhere", "libstray.a")
        os.makedirs(os.path.dirname(stray))
        with open(stray, "wb") as archive:
            archive.write(b"!<arch>\n")
        # A stand-in for dpkg-query that gives every file to a package without a copyright
        # file.
        tools = os.path.join(self.dir, "tools")
        os.mkdir(tools)
        with open(os.path.join(tools, "dpkg-query"), "w") as fake:
            fake.write('#!/bin/sh\n[ "$1" = -S ] && echo "flogscan-ghost:amd64: $2" && exit 0\n'
                       'echo 1.0\n')
        os.chmod(os.path.join(tools, "dpkg-query"), 0o755)
        ghost = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        cases = [
            ("an archive that no package holds", MAP + "LOAD %s\n%s(stray.o)\n" % (stray, stray),
             None, stray),
            ("a package without a copyright file", MAP, ghost, "flogscan-ghost:amd64"),
            ("no record of a link", "not a map\n", None, "is it a linker map?"),
        ]
        for name, map_text, env, named in cases:
            with self.subTest(name):
                with open(self.output, "w") as earlier:
                    earlier.write("an earlier notice")
                result = self.write_notice(map_text, env)
                self.assertEqual(result.returncode, 1)
                self.assertIn(named, result.stderr)
                self.assertFalse(os.path.exists(self.output), "a notice was left in place")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
