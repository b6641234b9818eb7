"""What the package suites check alike in a bill of materials (an SPDX document that
cmake/bill_of_materials.py wrote): how it ties the program to its package and its libraries."""

import hashlib


def assert_program_in_bill(test, bill, file_name, program, libraries):
    """The document describes flogscan, whose package contains its program, the one file of the
    document (`file_name`, with the SHA1 and SHA256 of the bytes `program`), and the Unicode
    data; the program links each of the packages `libraries` but the Unicode data statically."""
    packages = {package["name"]: package for package in bill["packages"]}
    files = {entry["SPDXID"]: entry for entry in bill["files"]}
    test.assertEqual(len(files), 1)
    (file_id, entry), = files.items()
    test.assertEqual(entry["fileName"], file_name)
    test.assertEqual({checksum["algorithm"]: checksum["checksumValue"]
                      for checksum in entry["checksums"]},
                     {"SHA1": hashlib.sha1(program).hexdigest(),
                      "SHA256": hashlib.sha256(program).hexdigest()})
    relations = {(relation["spdxElementId"], relation["relationshipType"],
                  relation["relatedSpdxElement"]) for relation in bill["relationships"]}
    package = packages["flogscan"]["SPDXID"]
    expected = {("SPDXRef-DOCUMENT", "DESCRIBES", package), (package, "CONTAINS", file_id),
                (package, "CONTAINS", packages["unicode-data"]["SPDXID"])}
    expected |= {(file_id, "STATIC_LINK", packages[name]["SPDXID"])
                 for name in libraries if name != "unicode-data"}
    test.assertEqual(relations, expected)
