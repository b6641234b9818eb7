"""The bill of materials of a program: an SPDX 2.3 document in JSON, from linked_libraries.py.

It describes flogscan, its program as a file of the package with the program's SHA1 and
SHA256, and the packages whose code or data the program holds, each with its Debian package,
version, architecture, source package and licence as an SPDX expression: the program links the
libraries statically (STATIC_LINK), and the package contains the Unicode data (CONTAINS),
which is held, not linked. Two builds of one commit give the same bytes:
the time of creation is the commit's (SOURCE_DATE_EPOCH), the namespace is made of the
version and the commit, and every list is in a fixed order.
"""

import hashlib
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
    """The package URL of an installed Debian package, with the architecture dpkg gives it."""
    quoted = record.version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")
    query = "?arch=%s&distro=%s" % (record.architecture, distribution)
    return "pkg:deb/debian/%s@%s%s" % (record.name, quoted, query)


def file_entry(identifier, program, program_path):
    """The SPDX file entry of the program: its path in the package and its checksums."""
    with open(program_path, "rb") as content:
        data = content.read()
    return {
        "SPDXID": identifier,
        "fileName": "./" + program,
        "fileTypes": ["BINARY"],
        "checksums": [{"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()},
                      {"algorithm": "SHA256",
                       "checksumValue": hashlib.sha256(data).hexdigest()}],
        "licenseConcluded": "NOASSERTION",
        "licenseInfoInFiles": ["NOASSERTION"],
        "copyrightText": "NOASSERTION",
        "comment": "The program, as the package holds it: flogscan's own code, under MIT, "
                   "linked statically with the libraries it STATIC_LINKs, each under the "
                   "licence of its package.",
    }


def document(name, full_version, commit, created, found, unicode, distribution, program,
             program_path):
    """The document, as the text of its JSON: `name` names the document (the package's name),
    `created` is seconds since 1970, `found` the libraries, `unicode` the Unicode data,
    `program` the program's path in the package and `program_path` the built program."""
    package = element_id("Package", "flogscan")
    program_file = element_id("File", program)
    entry = file_entry(program_file, program, program_path)
    sha1 = entry["checksums"][0]["checksumValue"]
    packages = [{
        "SPDXID": package,
        "name": "flogscan",
        "versionInfo": full_version,
        "supplier": SUPPLIER,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        # SPDX's code of a package's files: the SHA1 of their SHA1s, sorted and joined.
        "packageVerificationCode": {
            "packageVerificationCodeValue": hashlib.sha1(sha1.encode()).hexdigest()},
        "licenseConcluded": "NOASSERTION",
        "licenseInfoFromFiles": ["NOASSERTION"],
        "licenseDeclared": "MIT",
        "copyrightText": "Copyright (c) The flogscan authors",
        "primaryPackagePurpose": "APPLICATION",
        "comment": "The program, built from commit %s. Its file links the libraries below "
                   "statically, and the package contains the Unicode data it holds."
                   % (commit or "(not known)"),
    }]
    relationships = [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
         "relatedSpdxElement": package},
        {"spdxElementId": package, "relationshipType": "CONTAINS",
         "relatedSpdxElement": program_file}]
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
        if kind == "library":
            relationships.append({"spdxElementId": program_file,
                                  "relationshipType": "STATIC_LINK",
                                  "relatedSpdxElement": identifier})
        else:
            relationships.append({"spdxElementId": package, "relationshipType": "CONTAINS",
                                  "relatedSpdxElement": identifier})
        for reference, licence_name, text in record.licence_refs:
            references.setdefault(reference, (licence_name, text, record.name))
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
        "files": [entry],
        "relationships": relationships,
    }
    if references:
        text["hasExtractedLicensingInfos"] = [
            {"licenseId": reference, "name": licence_name, "extractedText": extracted,
             "comment": "As the copyright file of the Debian package %s gives it." % package}
            for reference, (licence_name, extracted, package) in sorted(references.items())]
    return json.dumps(text, indent=2, ensure_ascii=False) + "\n"
