"""The bill of materials of a program: an SPDX 2.3 document in JSON, from linked_libraries.py.

It describes flogscan and the packages whose code or data the program holds, each library
with its Debian package, version, source package and licence as an SPDX expression, in
relationships that say flogscan contains them. Two builds of one commit give the same bytes:
the time of creation is the commit's (SOURCE_DATE_EPOCH), the namespace is made of the
version and the commit, and every list is in a fixed order.
"""

import json
import re
import time

# Who makes the document and the packages, until the project has an address of its own.
SUPPLIER = "Organization: flogscan maintainers (maintainers@flogscan.example)"
NAMESPACE = "https://flogscan.example/spdx/"


def element_id(kind, name):
    """An SPDX identifier (letters, digits, "." and "-") for a package of that name."""
    return "SPDXRef-%s-%s" % (kind, re.sub(r"[^A-Za-z0-9.-]", "-", name))


def purl(record, distribution):
    """The package URL of an installed Debian package."""
    name, _, architecture = record.package.partition(":")
    quoted = record.version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")
    query = "?arch=%s&distro=%s" % (architecture or "all", distribution)
    return "pkg:deb/debian/%s@%s%s" % (name, quoted, query)


def document(name, full_version, commit, created, found, unicode, distribution):
    """The document, as the text of its JSON: `name` names the document (the package's name),
    `created` is seconds since 1970, `found` the libraries and `unicode` the Unicode data."""
    program = element_id("Package", "flogscan")
    packages = [{
        "SPDXID": program,
        "name": "flogscan",
        "versionInfo": full_version,
        "supplier": SUPPLIER,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "MIT",
        "copyrightText": "Copyright (c) The flogscan authors",
        "primaryPackagePurpose": "APPLICATION",
        "comment": "The program, built from commit %s. It holds the code and data of the "
                   "packages it CONTAINS, linked in statically." % (commit or "(not known)"),
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": program}]
    references = {}
    for record, kind in [(record, "library") for record in found] + [(unicode, "data")]:
        identifier = element_id("Package-deb", record.name)
        held = ("Linked from: " if kind == "library" else "The program's data was made from "
                "its files into: ") + ", ".join(record.files)
        packages.append({
            "SPDXID": identifier,
            "name": record.name,
            "versionInfo": record.version,
            "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION",
            "sourceInfo": "built from the Debian source package %s %s"
                          % (record.source, record.source_version),
            "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": record.licence,
            "copyrightText": "NOASSERTION",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl(record, distribution)}],
            "primaryPackagePurpose": "LIBRARY" if kind == "library" else "OTHER",
            "comment": "%s. Its copyright file, %s, names the copyright holders and the "
                       "licences of its parts; the notices beside the program give it whole."
                       % (held, record.copyright_path),
        })
        relationships.append({"spdxElementId": program, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": identifier})
        for reference, text in record.licence_refs:
            references.setdefault(reference, (text, record.name))
    text = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "documentNamespace": "%s%s/%s" % (NAMESPACE, name, commit or full_version),
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(created)),
            "creators": ["Tool: flogscan-cmake-bill_of_materials.py", SUPPLIER],
        },
        "packages": packages,
        "relationships": relationships,
    }
    if references:
        text["hasExtractedLicensingInfos"] = [
            {"licenseId": reference, "extractedText": extracted,
             "comment": "As the copyright file of the Debian package %s gives it." % package}
            for reference, (extracted, package) in sorted(references.items())]
    return json.dumps(text, indent=2, ensure_ascii=False) + "\n"
