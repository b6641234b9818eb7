"""What a program's link took from the system, read from the linker's map of the link.

Every archive member and every object file that the map shows in the link, but for the
project's own (relative paths, or paths inside the build or the source folder), is traced to
the Debian package that holds that very file; each such package becomes one Library record,
with its version, its source package, the files taken from it, its copyright file and the
licence of its code as an SPDX expression. The Unicode data that the program holds
(src/text/unicode_tables.inc, made from Debian's unicode-data) is a record of the same kind.
The notices, the bill of materials and the Debian package's copyright file are all written
from these records, so that they name the same libraries and licences.

A linked file that no package holds, or that more than one could have come from, a package
without a copyright file or without a known licence: each ends in a LinkError that names the
file and the packages, so that a change of toolchain cannot drop or blur a notice.
"""

import dataclasses
import os
import re
import subprocess

# An archive member, as every part of a GNU ld map names one: archive(member).
MEMBER = re.compile(r"(?:^|[\s(])((?:/|\.{1,2}/)?[^\s()`']+\.(?:a|lib))\(([^()\s]+)\)")
# An input file of the link, as the map's "LOAD" lines give them, in command-line order.
LOAD = re.compile(r"^LOAD (\S.*)$", re.M)

COMMON_LICENCES = "/usr/share/common-licenses/"
# The generated table of Unicode properties that the program is compiled with, and the
# package whose data files it was made from.
UNICODE_TABLES = "src/text/unicode_tables.inc"
UNICODE_PACKAGE = "unicode-data"

# The licence of what a static link takes from each kind of Debian package, as an SPDX
# expression: (a pattern of the packages' names, the expression, the licence references it
# uses, each with its name and the place of its text in the package's copyright file: the
# licence paragraph of a machine-readable one, ("paragraph", NAME), or the item of a list that
# begins "* " and its opening words, ("item", OPENING)). A linked package that no pattern covers
# fails the build, so that a new library's licence is read from its copyright file by a person,
# never guessed.
LICENCES = [
    # glibc (libc6-dev, and libc6-dev-ARCH-cross, the same C library for cross builds): what
    # libc.a holds, as the copyright file lists it. Most of it is under the LGPL 2.1 or later
    # (libidn's code, the DES code and Moshier's long double functions too); the code from 4.4
    # BSD, Sun's RPC and WIDE's rcmd.c is under BSD-3-Clause; ISC's portions of the resolver
    # under ISC; DEC's portions of the resolver, Inner Net's getaddrinfo.c and getnameinfo.c and
    # the functions from Sun's fdlibm (frexp, ldexp, modf and their kin) under terms of their
    # own, whose texts the copyright file gives. Its GPL paragraph covers glibc's utilities,
    # and its test files, Mach's support code and Intel's Itanium functions are no part of an
    # x86-64 libc.a: they stay out.
    (r"libc6-dev(-[a-z0-9]+-cross)?",
     "LGPL-2.1-or-later AND BSD-3-Clause AND ISC AND LicenseRef-glibc-DEC AND "
     "LicenseRef-glibc-Inner-Net AND LicenseRef-glibc-fdlibm",
     {"LicenseRef-glibc-DEC": ("DEC's licence of its portions of glibc's DNS resolver",
                               ("item", "The DNS resolver code")),
      "LicenseRef-glibc-Inner-Net": ("The Inner Net License, Version 2.00",
                                     ("item", "The files inet/getnameinfo.c")),
      "LicenseRef-glibc-fdlibm": ("Sun Microsystems' licence of fdlibm",
                                  ("item", "Files from Sun fdlibm"))}),
    # GCC's runtime, libgcc and libstdc++, native and MinGW-w64's: the GPL 3 or later with the
    # GCC Runtime Library Exception, which lets a program under any licence link them.
    (r"lib(gcc|stdc\+\+)-[0-9]+-dev|g(cc|\+\+)-mingw-w64-x86-64-(posix|win32)",
     "GPL-3.0-or-later WITH GCC-exception-3.1", {}),
    # The MinGW-w64 runtime, winpthreads and the import libraries: ZPL 2.1 where no other terms
    # are named, the start-up code and the import definitions public domain, gdtoa (in the
    # printf family) Lucent's terms, winpthreads expat (MIT) and BSD-3-Clause.
    (r"mingw-w64-(x86-64|common)-dev",
     "ZPL-2.1 AND LicenseRef-public-domain AND LicenseRef-Lucent AND MIT AND BSD-3-Clause",
     {"LicenseRef-public-domain": ("Public domain", ("paragraph", "public-domain")),
      "LicenseRef-Lucent": ("Lucent's licence of gdtoa", ("paragraph", "Lucent"))}),
]
# The licence of the Unicode data files that Debian's unicode-data gives up to Unicode 15.0:
# Unicode's agreement for data files and software as it stood in 2005, which matches neither
# Unicode-DFS-2015 nor Unicode-DFS-2016 (their directory sentence, the wording of (a) and (b)
# and the trademark paragraph differ), so it is named by a reference of its own and carries
# its text.
UNICODE_REFERENCE = "LicenseRef-Unicode-Data-Files-2005"
UNICODE_REFERENCE_NAME = "Unicode, Inc. License Agreement - Data Files and Software (1991-2005)"
UNICODE_AGREEMENT = "UNICODE, INC. LICENSE AGREEMENT - DATA FILES AND SOFTWARE"


class LinkError(Exception):
    """What was linked cannot be told or has no notice; the text says which file and why."""


@dataclasses.dataclass(frozen=True)
class Library:
    """One Debian package that the program holds code or data of."""
    package: str        # name:architecture, as dpkg names an installed package
    name: str           # the name alone, as its documents' folder is named
    version: str
    source: str         # the Debian source package it was built from, and its version
    source_version: str
    files: tuple        # the linked files (for the Unicode data: the table made from it)
    copyright_path: str  # the resolved path of its copyright file, and its text
    copyright_text: str
    licence: str        # an SPDX expression
    licence_refs: tuple  # (LicenseRef-..., its name, its text) for each reference it uses
    architecture: str = "all"  # the package's own, as dpkg-query's ${Architecture} gives it


def linked_files(map_text):
    """(archives with a member in the link, every object and archive the link loaded), each
    as the map spells it; the second in the order of the link's command line."""
    archives = {match.group(1) for match in MEMBER.finditer(map_text)}
    loaded = [path.strip() for path in LOAD.findall(map_text)]
    if not loaded:
        raise LinkError("the map records no input file of the link: is it a linker map?")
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


def names_of(path):
    """The names under which dpkg may record the file at path: as given, resolved, and each
    with and without /usr, as a merged /usr gives a package's /lib files a second name. Only
    names of that very file count, so that a file of the same name elsewhere is never taken."""
    names = []
    for form in (os.path.normpath(path), os.path.realpath(path)):
        for name in (form, form[len("/usr"):] if form.startswith("/usr/") else "/usr" + form):
            if name not in names and os.path.exists(name) and os.path.samefile(name, path):
                names.append(name)
    return names


def package_of(path):
    """The Debian package (name:architecture) that holds the linked file at path; LinkError
    where none does or where more than one does, naming the file and the packages."""
    names = names_of(path)
    result = subprocess.run(["dpkg-query", "-S"] + names, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True) if names else None
    owners = set()
    for line in result.stdout.splitlines() if result else []:
        if line.startswith("diversion "):
            continue
        packages, _, owned = line.partition(": ")
        if owned in names:
            owners.update(package.strip() for package in packages.split(","))
    if not owners:
        raise LinkError("%s is linked into the program, but no Debian package holds it, so "
                        "there is no copyright file to give its notice" % path)
    if len(owners) > 1:
        raise LinkError("%s is linked into the program, and the Debian packages %s all hold "
                        "it, so its notice cannot tell which one it came from"
                        % (path, ", ".join(sorted(owners))))
    return owners.pop()


def package_field(package, field):
    """One field of an installed package's record, as dpkg-query -W gives it."""
    return subprocess.run(["dpkg-query", "-W", "-f=${%s}" % field, package],
                          stdout=subprocess.PIPE, check=True, text=True).stdout.strip()


def name_of(package):
    """The package's name without its architecture."""
    return package.split(":")[0]


def copyright_of(package):
    """(the resolved path, the text) of the package's copyright file; packages built from one
    source often share one."""
    path = "/usr/share/doc/%s/copyright" % name_of(package)
    try:
        with open(path, encoding="utf-8") as source:
            return os.path.realpath(path), source.read()
    except OSError:
        raise LinkError("the package %s is linked into the program but has no copyright "
                        "file (%s)" % (package, path)) from None


def dep5_licence_text(copyright_text, name):
    """The text of the licence paragraph named `name` in a machine-readable copyright file
    (the lines after "License: NAME", each without its leading space, "." lines empty), or
    None where no paragraph gives that licence a text."""
    for paragraph in re.split(r"\n[ \t]*\n", copyright_text):
        match = re.search(r"(?m)^License: *%s *\n((?:[ \t].*(?:\n|$))+)" % re.escape(name),
                          paragraph)
        if match:
            lines = [line[1:] for line in match.group(1).rstrip("\n").split("\n")]
            return "\n".join("" if line.strip() == "." else line for line in lines)
    return None


def item_text(copyright_text, opening):
    """The text of the item of a list in a copyright file that begins with "* " and `opening`:
    its lines up to the next item of the list or the end, without its mark and the indentation
    its lines share; None where there is no such item."""
    lines = copyright_text.rstrip("\n").split("\n")
    for start, line in enumerate(lines):
        if not line.lstrip().startswith("* " + opening):
            continue
        indent = len(line) - len(line.lstrip())
        body = []
        for following in lines[start + 1:]:
            stripped = following.lstrip()
            # The next item of this list, not one of a list that the item quotes.
            if stripped.startswith("* ") and len(following) - len(stripped) <= indent + 4:
                break
            body.append(following)
        shared = min((len(text) - len(text.lstrip()) for text in body if text.strip()),
                     default=0)
        return "\n".join([line.lstrip()[2:]] + [text[shared:] for text in body]).rstrip()
    return None


def licence_of(package, copyright_text):
    """(the SPDX expression, its references' names and texts) of the code the package gives a
    link."""
    for pattern, expression, references in LICENCES:
        if re.fullmatch(pattern, name_of(package)):
            texts = []
            for reference, (name, (kind, place)) in sorted(references.items()):
                text = (dep5_licence_text(copyright_text, place) if kind == "paragraph"
                        else item_text(copyright_text, place))
                if text is None:
                    raise LinkError("the copyright file of %s gives no text for the licence %s "
                                    "that %s stands for" % (package, place, reference))
                texts.append((reference, name, text))
            return expression, tuple(texts)
    raise LinkError("no licence is known for the package %s, whose code is linked into the "
                    "program: read its copyright file and add it to LICENCES in %s"
                    % (package, os.path.basename(__file__)))


def library(package, files, licence=None):
    """The record of an installed package and what the program took from it; the licence is
    looked up unless given as (expression, references)."""
    copyright_path, copyright_text = copyright_of(package)
    expression, references = licence or licence_of(package, copyright_text)
    return Library(package=package, name=name_of(package),
                   version=package_field(package, "Version"),
                   source=package_field(package, "source:Package"),
                   source_version=package_field(package, "source:Version"),
                   files=tuple(files), copyright_path=copyright_path,
                   copyright_text=copyright_text, licence=expression, licence_refs=references,
                   architecture=package_field(package, "Architecture"))


def unicode_licence(copyright_text):
    """(the SPDX expression, its references' names and texts) of the Unicode licence that a
    copyright file gives: the Unicode License v3 from Unicode 15.1 on; before it, the agreement
    of 2005 under a reference of its own, with its text from its heading to the end."""
    if "UNICODE LICENSE V3" in copyright_text:
        return "Unicode-3.0", ()
    start = copyright_text.find(UNICODE_AGREEMENT)
    if start != -1:
        return UNICODE_REFERENCE, ((UNICODE_REFERENCE, UNICODE_REFERENCE_NAME,
                                    copyright_text[start:].strip()),)
    raise LinkError("the copyright file of %s names no Unicode licence that is known here"
                    % UNICODE_PACKAGE)


def unicode_data(source_dir):
    """The record of the Unicode data that the program is compiled with: the package it was
    made from, which must hold the same version of Unicode as the table names, so that its
    copyright file is that of the table's data."""
    with open(os.path.join(source_dir, UNICODE_TABLES), encoding="utf-8") as table:
        named = re.search(r"Unicode ([0-9]+\.[0-9]+\.[0-9]+)", table.read(2000))
    if not named:
        raise LinkError("%s names no Unicode version" % UNICODE_TABLES)
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", UNICODE_PACKAGE],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if installed.returncode != 0 or not installed.stdout:
        raise LinkError("the program holds Unicode data made from the Debian package %s, which "
                        "is not installed: its copyright file gives the data's licence"
                        % UNICODE_PACKAGE)
    upstream = installed.stdout.split(":")[-1].split("-")[0]
    if upstream != named.group(1):
        raise LinkError("%s was made from Unicode %s, but %s %s is installed, whose copyright "
                        "file may not be that of the table's data: install %s %s or run "
                        "scripts/gen-unicode-tables.py" % (UNICODE_TABLES, named.group(1),
                                                          UNICODE_PACKAGE, installed.stdout,
                                                          UNICODE_PACKAGE, named.group(1)))
    package = subprocess.run(["dpkg-query", "-W", "-f=${binary:Package}", UNICODE_PACKAGE],
                             stdout=subprocess.PIPE, check=True, text=True).stdout
    _, copyright_text = copyright_of(package)
    return library(package, [UNICODE_TABLES], unicode_licence(copyright_text))


def libraries(map_text, build_dir, source_dir):
    """(the project's own inputs of the link, in their order; the Library of each package the
    link took a file from, sorted by package)."""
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
        raise LinkError("the map records no library linked into the program")
    return own_inputs, [library(package, by_package[package]) for package in sorted(by_package)]


def system_name():
    """The system that builds, as a package URL names it (debian-12), from /etc/os-release."""
    fields = {}
    try:
        with open("/etc/os-release", encoding="utf-8") as release:
            for line in release:
                key, _, value = line.strip().partition("=")
                fields[key] = value.strip('"')
    except OSError:
        pass
    return "%s-%s" % (fields.get("ID", "unknown"), fields.get("VERSION_ID", "unknown"))


def glibc_of(found):
    """The library whose libc.a the program was linked with, or None (flogscan.exe has none)."""
    for candidate in found:
        if any(os.path.basename(path) == "libc.a" for path in candidate.files):
            return candidate
    return None
