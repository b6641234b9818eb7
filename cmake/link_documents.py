"""Writes what a package tells of the libraries linked into its program, from the linker's map.

    link_documents.py --map MAP --build-dir DIR --source-dir DIR --version X.Y.Z
        --full-version X.Y.Z+COMMIT --commit COMMIT --time SECONDS --program PATH
        --source-package NAME --preset PRESET --licence NAME --notices OUTPUT
        [--spdx OUTPUT --program-file FILE] [--debian-copyright OUTPUT --debian-built-using OUTPUT]

The build runs it after every link of the program. It reads the map once, traces what was
linked with linked_libraries.py, and writes the notices (link_notices.py), the SPDX bill of
materials (bill_of_materials.py, named as its file less ".spdx.json", with the checksums of
FILE, the program as the package holds it), the Debian package's
copyright file (debian_copyright.py) and its Built-Using field (the source packages of the
libraries, with their versions), each where asked. PROGRAM is the program's
path inside the package, LICENCE the name of flogscan's own licence file beside the notices,
PRESET the configure preset that builds the package, COMMIT the commit built (empty where
not known) and SECONDS its time. Where anything linked has no notice, every output is removed
and this ends with status 1 and the reason, so that none goes stale.
"""

import argparse
import os
import sys

import bill_of_materials
import debian_copyright
import link_notices
import linked_libraries


def documents(options):
    """{output path: text} of every document asked for."""
    with open(options.map, encoding="utf-8", errors="surrogateescape") as source:
        map_text = source.read()
    own_inputs, found = linked_libraries.libraries(map_text, options.build_dir,
                                                   options.source_dir)
    unicode = linked_libraries.unicode_data(options.source_dir)
    written = {options.notices: link_notices.notice(
        own_inputs, found, unicode, options.version, options.program, options.source_package,
        options.preset, options.licence)}
    if options.spdx:
        name = os.path.basename(options.spdx)
        if name.endswith(".spdx.json"):
            name = name[:-len(".spdx.json")]
        written[options.spdx] = bill_of_materials.document(
            name, options.full_version, options.commit, options.time, found, unicode,
            linked_libraries.system_name(), options.program, options.program_file)
    if options.debian_copyright:
        with open(os.path.join(options.source_dir, "LICENSE"), encoding="utf-8") as licence:
            licence_text = licence.read()
        written[options.debian_copyright] = debian_copyright.copyright_file(
            own_inputs, found, unicode, licence_text, options.source_package, options.preset)
    if options.debian_built_using:
        sources = sorted({"%s (= %s)" % (record.source, record.source_version)
                          for record in found})
        written[options.debian_built_using] = ", ".join(sources) + "\n"
    return written


def main(arguments):
    """Writes the documents, or removes every earlier one and fails."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("map", "build-dir", "source-dir", "version", "full-version", "program",
                 "source-package", "preset", "licence", "notices"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--commit", default="")
    parser.add_argument("--time", type=int, required=True)
    parser.add_argument("--spdx")
    parser.add_argument("--program-file")
    parser.add_argument("--debian-copyright")
    parser.add_argument("--debian-built-using")
    options = parser.parse_args(arguments)
    try:
        written = documents(options)
    except linked_libraries.LinkError as error:
        for output in (options.notices, options.spdx, options.debian_copyright,
                       options.debian_built_using):
            if output and os.path.exists(output):
                os.remove(output)
        sys.exit("link_documents.py: %s" % error)
    for output, text in written.items():
        with open(output, "w", encoding="utf-8") as target:
            target.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
