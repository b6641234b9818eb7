"""The copyright file of the Debian package, in Debian's machine-readable format (DEP-5).

It gives what the notices give, from the same records of linked_libraries.py: flogscan's own
licence (the MIT licence's text, which the format calls Expat), the Unicode data of
src/text/unicode_tables.inc under the licence that the unicode-data package's copyright file
gives, and one stand-alone License paragraph for each licence of the libraries linked into
usr/bin/flogscan, whose Comment names the Debian package and version each came from and quotes
that package's copyright file whole. Licences that
Debian keeps under /usr/share/common-licenses are referred to, not copied, as Debian does.
"""

import os
import re

import link_notices
import linked_libraries

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
CONTACT = "flogscan maintainers <maintainers@flogscan.example>"


def dep5_name(expression):
    """An SPDX expression in the copyright format's spelling of operators, exceptions and
    names (MIT's text is its Expat)."""
    expression = re.sub(r" WITH ([A-Za-z0-9.+-]+)", r" with \1 exception", expression)
    expression = re.sub(r"(?<![A-Za-z0-9.+-])MIT(?![A-Za-z0-9.+-])", "Expat", expression)
    return expression.replace(" AND ", " and ").replace(" OR ", " or ")


def common_licence(identifier):
    """The file under /usr/share/common-licenses that holds an SPDX licence's text, or None."""
    match = re.fullmatch(r"(L?GPL)-([0-9])\.([0-9])-(only|or-later)", identifier)
    if not match:
        return None
    kind, major, minor = match.group(1), match.group(2), match.group(3)
    name = "%s-%s" % (kind, major if minor == "0" else major + "." + minor)
    path = linked_libraries.COMMON_LICENCES + name
    return path if os.path.isfile(path) else None


def field(text):
    """A text as the continuation lines of a field: each line after one space, an empty line
    as " ."."""
    return "\n".join(" " + line if line.strip() else " ." for line in text.rstrip("\n").split("\n"))


def licence_paragraph(expression, body, comment):
    """A stand-alone License paragraph."""
    return "License: %s\n%s\nComment:\n%s\n" % (dep5_name(expression), field(body), field(comment))


def library_body(expression, quoted):
    """Where the text of each licence of the expression is: under /usr/share/common-licenses,
    or in the copyright file that the Comment quotes."""
    lines = []
    for identifier in re.findall(r"[A-Za-z0-9.+-]+", expression):
        if identifier in ("AND", "OR", "WITH"):
            continue
        path = common_licence(identifier)
        if path:
            lines.append("On Debian systems, the full text of %s is in %s." % (identifier, path))
        else:
            lines.append("The text of %s is in the copyright file of %s, quoted below."
                         % (identifier, quoted))
    return "\n".join(lines)


def copyright_file(own_inputs, found, unicode, licence_text, source_package, preset):
    """The whole copyright file: `found` the libraries, `unicode` the Unicode data,
    `licence_text` flogscan's own licence."""
    parts = ["\n".join([
        "Format: " + FORMAT,
        "Upstream-Name: flogscan",
        "Upstream-Contact: " + CONTACT,
        "Source: %s, the source package released beside this package" % source_package,
        "Comment:",
        field(link_notices.paragraphs(
            "usr/bin/flogscan is linked statically: beside flogscan's own code and the Unicode "
            "data of the second paragraph, it holds code of the libraries that the stand-alone "
            "License paragraphs at the end name, each under the licence of its paragraph. "
            "Each Comment there names the Debian package and version that the linker took the "
            "library from, the files taken, as its map of the link records them, and quotes "
            "that package's copyright file, which names the copyright holders and the "
            "licences of the library's parts.")),
        "",
        "Files: *",
        "Copyright: The flogscan authors",
        "License: Expat",
        "",
        "Files: %s" % linked_libraries.UNICODE_TABLES,
        "Copyright: Unicode, Inc.",
        "License: %s" % unicode.licence,
        "Comment:",
        field(link_notices.paragraphs(
            "Made from the Unicode data files of the Debian package %s %s, whose copyright "
            "file gives their licence; its text is in the %s paragraph below."
            % (unicode.name, unicode.version, unicode.licence))),
        "",
        "License: Expat",
        field(licence_text),
        "",
        "License: %s" % unicode.licence,
        field(unicode.licence_refs[0][2] if unicode.licence_refs else unicode.copyright_text),
        "Comment:",
        field(link_notices.paragraphs(
            "%s, as the copyright file of %s %s, %s, gives it%s."
            % (unicode.licence_refs[0][1] if unicode.licence_refs else unicode.licence,
               unicode.name, unicode.version, unicode.copyright_path,
               " from its heading on" if unicode.licence_refs else ""))),
        "",
    ])]
    glibc = linked_libraries.glibc_of(found)
    by_licence = {}
    for record in found:
        by_licence.setdefault(record.licence, []).append(record)
    quoted = set()
    for expression in sorted(by_licence):
        records = by_licence[expression]
        comment = []
        for record in records:
            comment.append(link_notices.paragraphs(
                "%s %s, built from the Debian source package %s %s, linked from: %s."
                % (record.name, record.version, record.source, record.source_version,
                   ", ".join(record.files))))
            if record is glibc:
                comment.append("\n".join(link_notices.glibc_text(
                    glibc, own_inputs, source_package, preset,
                    "in %s" % common_licence("LGPL-2.1-or-later"))))
        for record in records:
            if record.copyright_path in quoted:
                comment.append("The copyright file of %s is quoted above." % record.name)
                continue
            quoted.add(record.copyright_path)
            comment.append("The copyright file of %s, %s:\n\n%s"
                           % (record.name, record.copyright_path, record.copyright_text))
        for reference, name, text in records[0].licence_refs:
            comment.append("%s (%s), as that copyright file gives it:\n\n%s"
                           % (reference, name, text))
        body = library_body(expression, records[0].name)
        parts.append(licence_paragraph(expression, body, "\n\n".join(comment)))
    return "\n".join(parts)
