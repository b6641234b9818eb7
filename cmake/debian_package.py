"""Writes the Debian package of the Linux program, the same bytes on every machine.

    debian_package.py --staging DIR --copyright FILE --readme FILE --built-using FILE
        --version X.Y.Z --revision N --time SECONDS --output PATH

DIR is the Linux package's staged files (bin/flogscan, share/man/man1/flogscan.1,
share/doc/flogscan/CHANGELOG.md and the picture), as CPack stages them, so that the package
holds the very program of the tarball. It installs /usr/bin/flogscan, the man page as
/usr/share/man/man1/flogscan.1.gz, and in /usr/share/doc/flogscan/ the copyright file FILE (in
Debian's machine-readable format), changelog.Debian.gz, the README (with the picture it shows)
and the changelog as changelog.gz; lintian's overrides of the tags that are wrong for this
package, each with its reason; and a control file without Depends, as the program is static,
that suggests zenity, which draws the file dialog. The Built-Using FILE holds the source packages the program holds code of, as linked. Every
entry carries SECONDS (the commit's time) and belongs to root, and dpkg-deb compresses on one
thread, so that neither the builder's account, the machine's processors nor the time of the
build reach the package.
"""

import argparse
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

MAINTAINER = "flogscan maintainers <maintainers@flogscan.example>"
DESCRIPTION = """\
pull the FLog and DFLog texts out of an executable
 flogscan examines one file, usually a program's executable, and finds every
 text in it that begins with the marker "[FLog::" or "[DFLog::" and runs up
 to the next NUL byte. It prints a line for each find and a short summary,
 and writes every text, grouped by marker and in the order found, into the
 file output.txt in the current folder, to read, search or compare.
 .
 It reads the file whole and never changes it, in one pass, made for
 executables of 100 MB and more. The program is linked statically, so it
 needs no other package; a build for Windows is released beside it.
 .
 Started without a file in a graphical session, it asks for one in a file
 dialog that zenity draws, so zenity is suggested."""
# lintian's tags that are wrong for this package, each with the reason, as lintian reads them.
LINTIAN_OVERRIDES = """\
# flogscan is linked statically by design, C library included, so that the one
# program runs on any x86-64 Linux whatever its glibc; the copyright file names
# the libraries linked in and tells how to link it against another glibc. It is
# static-pie, position-independent as well, so its ELF type is that of a shared
# object (DYN), which lintian takes for a library that names none it needs.
flogscan: shared-library-lacks-prerequisites [usr/bin/flogscan]
# The package is built by flogscan's own releases, not uploaded to Debian's
# archive, so its first changelog entry has no bug of Debian's to close.
flogscan: initial-upload-closes-no-bugs [usr/share/doc/flogscan/changelog.Debian.gz:1]
"""


def write_gzip(path, data):
    """data compressed as gzip -9n does: the best compression, no name and no time."""
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
            packed.write(data)


def debian_changelog(version, revision, when):
    """The one entry of changelog.Debian for this version and Debian revision, dated at the
    commit's time."""
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))
    return ("flogscan (%s-%s) unstable; urgency=medium\n\n"
            "  * flogscan %s, with the program of its Linux package. What changed in\n"
            "    flogscan is in changelog.gz beside this file.\n\n"
            " -- %s  %s\n" % (version, revision, version, MAINTAINER, date))


def installed_size(root):
    """The size dpkg gives a package: each file in whole KiB, rounded up, and one KiB for each
    folder."""
    total = 0
    for folder, folders, files in os.walk(root):
        folders[:] = [name for name in folders if name != "DEBIAN"]
        total += len(folders)
        total += sum(-(-os.path.getsize(os.path.join(folder, name)) // 1024) for name in files)
    return total


def place(root, path, mode, data=None, source=None):
    """Writes a file of the package's tree from data or a copy of source, with its mode."""
    target = os.path.join(root, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if source is not None:
        shutil.copyfile(source, target)
    elif path.endswith(".gz"):
        write_gzip(target, data)
    else:
        with open(target, "wb") as output:
            output.write(data)
    os.chmod(target, mode)


def build(options, root):
    """Lays out the package's tree in root and has dpkg-deb write it."""
    staged = options.staging
    doc = "usr/share/doc/flogscan/"
    with open(os.path.join(staged, "share/man/man1/flogscan.1"), "rb") as manual:
        place(root, "usr/share/man/man1/flogscan.1.gz", 0o644, manual.read())
    with open(os.path.join(staged, "share/doc/flogscan/CHANGELOG.md"), "rb") as changelog:
        place(root, doc + "changelog.gz", 0o644, changelog.read())
    place(root, "usr/bin/flogscan", 0o755, source=os.path.join(staged, "bin/flogscan"))
    place(root, doc + "copyright", 0o644, source=options.copyright)
    place(root, doc + "README.md", 0o644, source=options.readme)
    place(root, doc + "docs/open-file-dialog.png", 0o644,
          source=os.path.join(staged, "share/doc/flogscan/docs/open-file-dialog.png"))
    place(root, doc + "changelog.Debian.gz", 0o644,
          debian_changelog(options.version, options.revision, options.time).encode())
    place(root, "usr/share/lintian/overrides/flogscan", 0o644, LINTIAN_OVERRIDES.encode())

    sums = []
    for folder, folders, files in sorted(os.walk(root)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, "rb") as content:
                sums.append("%s  %s\n" % (hashlib.md5(content.read()).hexdigest(),
                                          os.path.relpath(path, root)))
    with open(options.built_using, encoding="utf-8") as built_using:
        sources = built_using.read().strip()
    control = "".join([
        "Package: flogscan\n",
        "Version: %s-%s\n" % (options.version, options.revision),
        "Architecture: amd64\n",
        "Maintainer: %s\n" % MAINTAINER,
        "Installed-Size: %d\n" % installed_size(root),
        "Built-Using: %s\n" % sources if sources else "",
        # The file dialog is zenity's, found on PATH; without it the program names the file
        # it needs on the command line.
        "Suggests: zenity\n",
        "Section: utils\n",
        "Priority: optional\n",
        "Description: %s\n" % DESCRIPTION,
    ])
    place(root, "DEBIAN/control", 0o644, control.encode())
    place(root, "DEBIAN/md5sums", 0o644, "".join(sorted(sums, key=lambda s: s[34:])).encode())
    for folder, folders, files in os.walk(root):
        os.chmod(folder, 0o755)
        for name in folders + files:
            os.utime(os.path.join(folder, name), (options.time, options.time))
    os.utime(root, (options.time, options.time))
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(options.time))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--threads-max=1",
                    "--build", root, options.output], check=True, env=environment,
                   stdout=subprocess.DEVNULL)


def main(arguments):
    """Writes the package the options name, or fails with dpkg-deb's reason."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("staging", "copyright", "readme", "built-using", "version", "revision",
                 "output"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--time", type=int, required=True)
    options = parser.parse_args(arguments)
    with tempfile.TemporaryDirectory(prefix="flogscan-deb-") as scratch:
        root = os.path.join(scratch, "flogscan")
        os.mkdir(root)
        build(options, root)
    if not os.path.isfile(options.output):
        sys.exit("debian_package.py: dpkg-deb wrote no %s" % options.output)


if __name__ == "__main__":
    main(sys.argv[1:])
