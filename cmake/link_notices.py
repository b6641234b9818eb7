"""Writes the notices of the libraries linked into a program, from the linker's map of its link.

    link_notices.py MAP OUTPUT BUILD_DIR SOURCE_DIR PROGRAM VERSION SOURCE_PACKAGE PRESET LICENCE

Every archive member and every object file that the map shows in the link, but for the
project's own (relative paths, or paths inside BUILD_DIR or SOURCE_DIR), is traced to the
Debian package that holds it; the notice gives each such package with its version, the files
taken from it and its copyright file, then the texts of the licences those copyright files
refer to. glibc, which is under the LGPL and linked statically, also gets the version linked
and the commands that relink the program's own object files against another glibc.

A linked file that no Debian package holds, or whose package has no copyright file, ends this
with status 1 and no notice written, so that a change of toolchain cannot drop a notice.
PROGRAM is the program's path inside the package, VERSION flogscan's, SOURCE_PACKAGE the
file name of the source package, PRESET the configure preset that builds the package, and
LICENCE the name of flogscan's own licence file beside the notice.
"""

import os
import re
import subprocess
import sys
import textwrap

RULE = "=" * 78
THIN_RULE = "-" * 78
COMMON_LICENCES = "/usr/share/common-licenses/"
# The package whose archives are glibc's, and the licence that the LGPL section names.
GLIBC_PACKAGE = "libc6-dev"

# An archive member, as every part of a GNU ld map names one: archive(member).
MEMBER = re.compile(r"(?:^|[\s(])((?:/|\.{1,2}/)?[^\s()`']+\.(?:a|lib))\(([^()\s]+)\)")
# An input file of the link, as the map's "LOAD" lines give them, in command-line order.
LOAD = re.compile(r"^LOAD (\S.*)$", re.M)


class NoticeError(Exception):
    pass


def linked_files(map_text):
    """(archives with a member in the link, every object and archive the link loaded), each
    as the map spells it; the second in the order of the link's command line."""
    archives = {match.group(1) for match in MEMBER.finditer(map_text)}
    loaded = [path.strip() for path in LOAD.findall(map_text)]
    if not loaded:
        raise NoticeError("the map records no input file of the link: is it a linker map?")
    return archives, loaded


def resolved(path, build_dir):
    """The file a path of the map names, relative ones being the build folder's."""
    return os.path.realpath(os.path.join(build_dir, path))


def is_own(path, build_dir, source_dir):
    """Whether an input is the project's own: relative (the build's) or inside its folders."""
    if not os.path.isabs(path):
        return True
    real = os.path.realpath(path)
    return any(real == folder or real.startswith(folder + os.sep)
               for folder in (os.path.realpath(build_dir), os.path.realpath(source_dir)))


def package_of(path):
    """The Debian package that holds the file, as name:architecture when it has one. Tries
    the path as given and as resolved, and each with and without /usr, as a merged /usr puts
    a package's /lib files under /usr/lib."""
    candidates = []
    for form in (os.path.normpath(path), os.path.realpath(path)):
        candidates.append(form)
        candidates.append(form[len("/usr"):] if form.startswith("/usr/") else "/usr" + form)
    for candidate in candidates:
        result = subprocess.run(["dpkg-query", "-S", candidate], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        for line in result.stdout.splitlines():
            owners, _, owned = line.partition(": ")
            if result.returncode == 0 and owned == candidate and not line.startswith("diversion"):
                return owners.split(", ")[0]
    raise NoticeError("%s is linked into the program, but no Debian package holds it, so "
                      "there is no copyright file to give its notice" % path)


def package_field(package, field):
    """One field of an installed package's record, as dpkg-query -W gives it."""
    return subprocess.run(["dpkg-query", "-W", "-f=${%s}" % field, package],
                          stdout=subprocess.PIPE, check=True, text=True).stdout.strip()


def name_of(package):
    """The package's name without its architecture, as its documents' folder is named."""
    return package.split(":")[0]


def copyright_of(package):
    """(the resolved path, the text) of the package's copyright file; packages built from one
    source often share one."""
    path = "/usr/share/doc/%s/copyright" % name_of(package)
    try:
        with open(path, encoding="utf-8") as source:
            return os.path.realpath(path), source.read()
    except OSError:
        raise NoticeError("the package %s is linked into the program but has no copyright "
                          "file (%s)" % (package, path)) from None


def paragraphs(*texts):
    """Each text as a paragraph of lines of up to 78 characters."""
    return "\n\n".join(textwrap.fill(text, 78, break_on_hyphens=False,
                                     break_long_words=False) for text in texts)


def licence_texts(copyrights):
    """(name, text) of every licence under /usr/share/common-licenses that the copyright files
    refer to, each text once, in the order of first reference."""
    found, seen = [], set()
    for text in copyrights:
        for name in re.findall(re.escape(COMMON_LICENCES) + r"([A-Za-z0-9][A-Za-z0-9.+_-]*)",
                               text):
            name = name.rstrip(".")
            path = os.path.realpath(COMMON_LICENCES + name)
            if path in seen:
                continue
            if not os.path.isfile(path):
                raise NoticeError("a copyright file refers to %s%s, which is not installed"
                                  % (COMMON_LICENCES, name))
            seen.add(path)
            with open(path, encoding="utf-8") as source:
                found.append((COMMON_LICENCES + os.path.basename(path), source.read()))
    return found


def glibc_section(package, own_inputs, source_package, preset):
    """What the LGPL asks of a static link: the glibc linked, its licence, its source, and the
    commands that relink the project's own inputs, in their order, against another glibc."""
    source = "%s %s" % (package_field(package, "source:Package"),
                        package_field(package, "source:Version"))
    return "\n".join([
        RULE,
        "glibc, and how to link the program against another",
        THIN_RULE,
        paragraphs(
            "The program is linked statically with the GNU C Library (glibc) of the Debian "
            "package %s, version %s, built from Debian's source package %s. glibc is free "
            "software under the GNU Lesser General Public License, version 2.1 or (at your "
            "option) any later version (LGPL-2.1-or-later), whose text is below; its copyright "
            "file, with its package's entry, names the parts under other terms. Debian's "
            "archive keeps that source package at that version (apt-get source %s, or "
            "snapshot.debian.org)."
            % (name_of(package), package_field(package, "Version"), source,
               source.replace(" ", "=")),
            "You may link the program against another glibc, one you changed included. The "
            "source package %s, beside this package, builds the object files that the program "
            "was linked from. In its unpacked folder, on Debian 12 or a later Debian or Ubuntu, "
            "these commands leave them in build/%s:" % (source_package, preset)),
        "",
        "    cmake --preset %s" % preset,
        "    cmake --build --preset %s" % preset,
        "",
        paragraphs("and these link them statically against the glibc whose libc.a, crt1.o, "
                   "crti.o and crtn.o lie in GLIBC/lib, the folder of its installed libraries:"),
        "",
        "    cd build/%s" % preset,
        "    g++ -static -s -B GLIBC/lib -L GLIBC/lib -o flogscan \\",
    ] + ["        %s%s" % (path, " \\" if index + 1 < len(own_inputs) else "")
         for index, path in enumerate(own_inputs)] + [""])


def notice(map_text, build_dir, source_dir, program, version, source_package, preset,
           licence):
    """The whole notice for the link that the map records; NoticeError when a linked file
    has none."""
    archives, loaded = linked_files(map_text)
    own_inputs, linked = [], []
    for path in loaded:
        is_archive = path.endswith((".a", ".lib"))
        is_object = path.endswith((".o", ".obj"))
        if is_own(path, build_dir, source_dir):
            if is_archive or is_object:
                own_inputs.append(path)
        elif is_object or (is_archive and path in archives):
            linked.append(path)
    # Members of archives that no LOAD line names (one that a linker script pulled in).
    linked += sorted(path for path in archives
                     if path not in linked and not is_own(path, build_dir, source_dir))
    by_package = {}
    for path in linked:
        real = resolved(path, build_dir)
        files = by_package.setdefault(package_of(real), [])
        if real not in files:
            files.append(real)
    if not by_package:
        raise NoticeError("the map records no library linked into the program")

    packages = sorted(by_package)
    copyrights = {package: copyright_of(package) for package in packages}
    parts = [
        "flogscan %s: the libraries linked into %s" % (version, program),
        "",
        paragraphs(
            "flogscan's own code is under the MIT licence, in %s beside this file; its source "
            "is the source package %s. The program also holds code of the libraries below, "
            "which the linker took from the files listed with each, as its map of the link "
            "records them. Each comes from a package of Debian, the system that built the "
            "program, given with its version and its copyright file, which names the licences "
            "of the code; the texts of the licences that those files refer to follow at the "
            "end." % (licence, source_package)),
        "",
    ]
    glibc = [package for package in packages if name_of(package) == GLIBC_PACKAGE]
    if any(os.path.basename(path) == "libc.a" for path in linked) and not glibc:
        raise NoticeError("libc.a is linked, but not from %s, whose notice tells how to "
                          "relink it" % GLIBC_PACKAGE)
    for package in glibc:
        parts.append(glibc_section(package, own_inputs, source_package, preset))
    given = {}
    for package in packages:
        parts += [RULE, "%s %s" % (name_of(package), package_field(package, "Version")),
                  "Linked from it:"]
        parts += ["    " + path for path in by_package[package]]
        parts.append(THIN_RULE)
        path, text = copyrights[package]
        if path in given:
            parts += ["Its copyright file is that of %s, above." % given[path], ""]
        else:
            given[path] = name_of(package)
            parts += [text.rstrip("\n"), ""]
    for name, text in licence_texts(text for _, text in copyrights.values()):
        parts += [RULE, name, THIN_RULE, text.rstrip("\n"), ""]
    return "\n".join(parts)


def main(arguments):
    """Writes the notice, or removes an earlier one and fails, so that none goes stale."""
    if len(arguments) != 9:
        sys.exit(__doc__)
    map_path, output, build_dir, source_dir = arguments[:4]
    with open(map_path, encoding="utf-8", errors="surrogateescape") as source:
        map_text = source.read()
    try:
        text = notice(map_text, build_dir, source_dir, *arguments[4:])
    except NoticeError as error:
        if os.path.exists(output):
            os.remove(output)
        sys.exit("link_notices.py: %s" % error)
    with open(output, "w", encoding="utf-8") as target:
        target.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
