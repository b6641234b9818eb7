"""The notices of the libraries linked into a program: THIRD-PARTY-NOTICES of the packages.

Each library of linked_libraries.py is given with its Debian package and version, its licence
as an SPDX expression, the files taken from it and its copyright file, then come the texts of
the licences those copyright files refer to under /usr/share/common-licenses. glibc, which is
under the LGPL and linked statically, also gets the version linked and the commands that
relink the program's own object files against another glibc; the Unicode data that the
program holds, the package it was made from and that package's copyright file.
"""

import os
import re
import textwrap

import linked_libraries

RULE = "=" * 78
THIN_RULE = "-" * 78
# How the package's Linux program is linked (CMakeLists.txt): static and position-independent,
# stripped, its relocations read-only and resolved at the start, its stack not executable.
RELINK = "g++ -static-pie -s -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack"


def paragraphs(*texts):
    """Each text as a paragraph of lines of up to 78 characters."""
    return "\n\n".join(textwrap.fill(text, 78, break_on_hyphens=False,
                                     break_long_words=False) for text in texts)


def licence_texts(copyrights):
    """(name, text) of every licence under /usr/share/common-licenses that the copyright files
    refer to, each text once, in the order of first reference."""
    found, seen = [], set()
    common = linked_libraries.COMMON_LICENCES
    for text in copyrights:
        for name in re.findall(re.escape(common) + r"([A-Za-z0-9][A-Za-z0-9.+_-]*)", text):
            name = name.rstrip(".")
            path = os.path.realpath(common + name)
            if path in seen:
                continue
            if not os.path.isfile(path):
                raise linked_libraries.LinkError("a copyright file refers to %s%s, which is not "
                                                 "installed" % (common, name))
            seen.add(path)
            with open(path, encoding="utf-8") as source:
                found.append((common + os.path.basename(path), source.read()))
    return found


def glibc_text(glibc, own_inputs, source_package, preset, licence_at="below"):
    """What the LGPL asks of a static link, as lines: the glibc linked, its licence (whose text
    is `licence_at`), its source, and the commands that relink the project's own inputs, in
    their order, against another glibc."""
    source = "%s %s" % (glibc.source, glibc.source_version)
    return "\n".join([
        paragraphs(
            "The program is linked statically with the GNU C Library (glibc) of the Debian "
            "package %s, version %s, built from Debian's source package %s. glibc is free "
            "software under the GNU Lesser General Public License, version 2.1 or (at your "
            "option) any later version (LGPL-2.1-or-later), whose text is %s; its copyright "
            "file, with its package's entry, names the parts under other terms. Debian's "
            "archive keeps that source package at that version (apt-get source %s, or "
            "snapshot.debian.org)."
            % (glibc.name, glibc.version, source, licence_at, source.replace(" ", "=")),
            "You may link the program against another glibc, one you changed included. The "
            "source package %s, beside this package, builds the object files that the program "
            "was linked from. In its unpacked folder, on Debian 12 or a later Debian or Ubuntu, "
            "these commands leave them in build/%s:" % (source_package, preset)),
        "",
        "    cmake --preset %s" % preset,
        "    cmake --build --preset %s" % preset,
        "",
        paragraphs("and these link them statically, as a position-independent program, "
                   "against the glibc whose libc.a, rcrt1.o, crti.o and crtn.o lie in "
                   "GLIBC/lib, the folder of its installed libraries, and take out the "
                   "compilers' names that the package's program goes without:"),
        "",
        "    cd build/%s" % preset,
        "    %s -B GLIBC/lib -L GLIBC/lib -o flogscan \\" % RELINK,
    ] + ["        %s%s" % (path, " \\" if index + 1 < len(own_inputs) else "")
         for index, path in enumerate(own_inputs)]
        + ["    objcopy --remove-section=.comment flogscan"]).split("\n")


def notice(own_inputs, found, unicode, version, program, source_package, preset, licence):
    """The whole notice: the libraries `found` and the Unicode data, for the program at
    `program` in the package, whose own licence file is `licence`."""
    parts = [
        "flogscan %s: the libraries linked into %s" % (version, program),
        "",
        paragraphs(
            "flogscan's own code is under the MIT licence, in %s beside this file; its source "
            "is the source package %s. The program also holds code of the libraries below, "
            "which the linker took from the files listed with each, as its map of the link "
            "records them, and Unicode data made from the files of a package of its own. Each "
            "comes from a package of Debian, the system that built the program, given with "
            "its version, the licence of what the program holds of it (as an SPDX expression) "
            "and its copyright file, which names the licences of the code; the texts of the "
            "licences that those files refer to follow at the end." % (licence, source_package)),
        "",
    ]
    glibc = linked_libraries.glibc_of(found)
    if glibc:
        parts += [RULE, "glibc, and how to link the program against another", THIN_RULE]
        parts += glibc_text(glibc, own_inputs, source_package, preset) + [""]
    given = {}

    def entry(record, heading):
        """The record's part: its package, what the program holds of it, its licence and
        its copyright file (or where above that file was given)."""
        parts.extend([RULE, "%s %s" % (record.name, record.version), heading])
        parts.extend("    " + path for path in record.files)
        parts.extend(["Licence: " + record.licence, THIN_RULE])
        if record.copyright_path in given:
            parts.extend(["Its copyright file is that of %s, above." % given[record.copyright_path],
                          ""])
        else:
            given[record.copyright_path] = record.name
            parts.extend([record.copyright_text.rstrip("\n"), ""])

    for record in found:
        entry(record, "Linked from it:")
    entry(unicode, "The program's Unicode data was made from its files:")
    for name, text in licence_texts(record.copyright_text for record in found + [unicode]):
        parts += [RULE, name, THIN_RULE, text.rstrip("\n"), ""]
    # The licences that the expressions name by a reference of their own, with their texts as
    # the copyright files give them.
    named = {}
    for record in found + [unicode]:
        for reference, name, text in record.licence_refs:
            named.setdefault(reference, (name, text, record.name))
    for reference, (name, text, package) in sorted(named.items()):
        parts += [RULE, "%s: %s" % (reference, name),
                  "As the copyright file of %s gives it" % package, THIN_RULE,
                  text.rstrip("\n"), ""]
    return "\n".join(parts)
