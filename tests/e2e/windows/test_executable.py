"""The image of flogscan.exe itself: what it imports, its version and manifest resources."""

import re
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import harness
from wine import OBJDUMP, VERSION


class Executable(unittest.TestCase):
    # The DLLs that flogscan.exe imports, each shipped with Windows: the system's, the
    # dialog's and the console's, msvcrt (MinGW-w64's C runtime) and ADVAPI32, whose random
    # numbers seed the stack protector's guard.
    IMPORTED = {"kernel32.dll", "user32.dll", "shell32.dll", "ole32.dll", "msvcrt.dll",
                "advapi32.dll"}

    def test_imports_only_dlls_that_windows_ships(self):
        dump = subprocess.run([OBJDUMP, "-p", harness.PROGRAM], stdout=subprocess.PIPE, check=True,
                              text=True).stdout
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertEqual(imported, self.IMPORTED)

    def test_header_declares_the_systems_of_the_manifest(self):
        # Windows 10 and 11 are both NT 10.0, the one version the manifest names; a console
        # program, so that a start from Explorer gives it a console window.
        with open(harness.PROGRAM, "rb") as file:
            image = file.read()
        optional = struct.unpack_from("<I", image, 0x3C)[0] + 24
        os_version = struct.unpack_from("<HH", image, optional + 40)
        subsystem_version = struct.unpack_from("<HH", image, optional + 48)
        subsystem = struct.unpack_from("<H", image, optional + 68)[0]
        self.assertEqual((os_version, subsystem_version, subsystem),
                         ((10, 0), (10, 0), IMAGE_SUBSYSTEM_WINDOWS_CUI))

    def test_manifest_and_version_resources(self):
        with open(harness.PROGRAM, "rb") as file:
            image = file.read()
        version = pe_resource(image, RT_VERSION)
        fixed, strings = version_info(version)
        self.assertEqual(strings.get("ProductName"), "flogscan")
        self.assertEqual(strings.get("CompanyName"), "The flogscan authors")
        self.assertEqual(strings.get("LegalCopyright"), "Copyright (c) The flogscan authors")
        if VERSION:
            # The commit is in the ProductVersion text alone, as build metadata; the numbers
            # and the FileVersion text are the version's.
            self.assertEqual(strings.get("ProductVersion"), VERSION)
            release = VERSION.split("+")[0]
            self.assertEqual(strings.get("FileVersion"), release)
            parts = [int(part) for part in release.split(".")] + [0]
            self.assertEqual(fixed, ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]))
        manifest = ElementTree.fromstring(pe_resource(image, RT_MANIFEST))
        found = {element.tag.split("}")[1]: element for element in manifest.iter()}
        self.assertEqual(found["longPathAware"].text, "true")
        self.assertIn("PerMonitorV2", found["dpiAwareness"].text)
        self.assertEqual(found["supportedOS"].get("Id"), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
        controls = [element for element in manifest.iter()
                    if element.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([element.get("version") for element in controls], ["6.0.0.0"])


RT_VERSION = 16
RT_MANIFEST = 24
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3


def pe_resource(image, kind):
    """The bytes of the first resource of type `kind` in a PE32+ image (first name, first
    language), read from its resource directory."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise AssertionError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, header + 6)
    optional = header + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise AssertionError("not a PE32+ image")
    resources_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]

    def file_offset(rva):
        for index in range(sections):
            entry = optional + optional_size + 40 * index
            size, address, raw_size, raw = struct.unpack_from("<4I", image, entry + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError("address %#x lies in no section" % rva)

    base = file_offset(resources_rva)

    def first_entry(directory, wanted=None):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * index)
            if wanted is None or name == wanted:
                return target
        raise AssertionError("no resource of type %d" % wanted)

    level = first_entry(0, kind)
    for _ in range(2):  # the name, then the language
        level = first_entry(level & 0x7FFFFFFF)
    data_rva, size = struct.unpack_from("<II", image, base + level)
    start = file_offset(data_rva)
    return image[start:start + size]


def version_info(block):
    """The fixed file version (most and least significant words) and the string table of a
    version resource."""
    strings = {}
    fixed = None

    def walk(at, end):
        nonlocal fixed
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO" and value_length >= 16:
                signature, _, most, least = struct.unpack_from("<4I", block, value)
                if signature == 0xFEEF04BD:
                    fixed = (most, least)
            if kind == 1 and value_length:  # a text value, its length in characters
                text = block[value:value + 2 * value_length].decode("utf-16-le")
                strings[key] = text.rstrip("\0")
            children = (value + (2 * value_length if kind == 1 else value_length) + 3) & ~3
            walk(children, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return fixed, strings
