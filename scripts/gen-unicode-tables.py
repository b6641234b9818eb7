#!/usr/bin/env python3
"""Writes src/text/unicode_tables.inc from the Unicode character data.

The table holds two sorted arrays of merged, non-overlapping [first, last] code point
ranges: the Grapheme_Extend code points and the code points that are not printable
(below 0x20, 0x7F, and the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs except
the space). src/text/unicode.cpp answers both properties by binary search over them.

With --compare FILE the tables are written to a temporary file and compared byte for
byte with FILE (status 0 when equal, 1 when not). Status 77 means the data files are
absent, so a test harness can report the check as skipped.
"""

import argparse
import os
import re
import sys
import tempfile

SCRIPT_NAME = "scripts/gen-unicode-tables.py"
DEFAULT_UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"
DEFAULT_DERIVED_CORE = "/usr/share/unicode/DerivedCoreProperties.txt"
DEFAULT_OUTPUT = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "src", "utils", "unicode_tables.inc"
)

MAX_CODE_POINT = 0x10FFFF
NON_PRINTABLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Zl", "Zp", "Zs"}
STATUS_DATA_ABSENT = 77
VERSION_LINE = re.compile(r"^#\s*\S+-(\d+\.\d+\.\d+)\.txt\s*$")


def read_version(path):
    """The Unicode version named on a "# Name-X.Y.Z.txt" header line, or None."""
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if not line.startswith("#"):
                break
            match = VERSION_LINE.match(line.strip())
            if match:
                return match.group(1)
    return None


def merge(ranges):
    """Sorted, merged, non-overlapping ranges covering the same code points."""
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], last)
        else:
            merged.append([first, last])
    return [tuple(r) for r in merged]


def read_general_categories(path):
    """Ranges (first, last, category) of every code point listed in UnicodeData.txt.

    Large blocks appear as a "<Name, First>" line followed by a "<Name, Last>" line.
    """
    ranges = []
    range_start = None
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(";")
            if len(fields) < 3:
                sys.exit(f"{path}:{number}: too few fields")
            code_point = int(fields[0], 16)
            name, category = fields[1], fields[2]
            if name.endswith(", First>"):
                if range_start is not None:
                    sys.exit(f"{path}:{number}: range start without an end before it")
                range_start = (code_point, name[: -len(", First>")], category)
                continue
            if name.endswith(", Last>"):
                if range_start is None or range_start[1] != name[: -len(", Last>")]:
                    sys.exit(f"{path}:{number}: range end without a matching start")
                if range_start[2] != category or range_start[0] > code_point:
                    sys.exit(f"{path}:{number}: range end does not match its start")
                ranges.append((range_start[0], code_point, category))
                range_start = None
                continue
            if range_start is not None:
                sys.exit(f"{path}:{number}: range start without an end")
            ranges.append((code_point, code_point, category))
    if range_start is not None:
        sys.exit(f"{path}: range start without an end at the end of the file")
    return ranges


def read_property(path, wanted):
    """Ranges of the code points that DerivedCoreProperties.txt gives the property."""
    ranges = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            code_points, prop = (field.strip() for field in data.split(";")[:2])
            if prop != wanted:
                continue
            first, _, last = code_points.partition("..")
            ranges.append((int(first, 16), int(last or first, 16)))
    return ranges


def non_printable_ranges(categories):
    """The code points that are not printable, including every unassigned one (Cn)."""
    ranges = [(0x00, 0x1F), (0x7F, 0x7F)]
    assigned = merge((first, last) for first, last, _ in categories)
    next_unassigned = 0
    for first, last in assigned:
        if first > next_unassigned:
            ranges.append((next_unassigned, first - 1))
        next_unassigned = last + 1
    if next_unassigned <= MAX_CODE_POINT:
        ranges.append((next_unassigned, MAX_CODE_POINT))
    for first, last, category in categories:
        if category in NON_PRINTABLE_CATEGORIES:
            ranges.append((first, last))
    # The ordinary space is the one Zs code point that prints.
    result = []
    for first, last in merge(ranges):
        if first <= 0x20 <= last:
            if first < 0x20:
                result.append((first, 0x1F))
            if last > 0x20:
                result.append((0x21, last))
        else:
            result.append((first, last))
    return result


def format_array(name, ranges):
    """A C++ array definition of the ranges, four to a line."""
    lines = [f"constexpr CodePointRange {name}[] = {{"]
    entries = [f"{{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges]
    for start in range(0, len(entries), 4):
        lines.append("    " + " ".join(entries[start : start + 4]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def render(unicode_data, derived_core):
    """The complete text of the generated table file."""
    versions = {v for v in (read_version(unicode_data), read_version(derived_core)) if v}
    if len(versions) > 1:
        sys.exit(f"the data files name different Unicode versions: {sorted(versions)}")
    version = versions.pop() if versions else "(version not stated in the data)"
    extend = merge(read_property(derived_core, "Grapheme_Extend"))
    non_printable = non_printable_ranges(read_general_categories(unicode_data))
    header = (
        f"// Generated by {SCRIPT_NAME} from {os.path.basename(unicode_data)} and\n"
        f"// {os.path.basename(derived_core)}, Unicode {version}. Do not edit; regenerate.\n"
        "// Both arrays are sorted, merged, non-overlapping inclusive ranges.\n"
        "// clang-format off\n"
    )
    return (
        header
        + "\n// Code points with the property Grapheme_Extend.\n"
        + format_array("grapheme_extend_ranges", extend)
        + "\n// Code points that are not printable.\n"
        + format_array("non_printable_ranges", non_printable)
        + "// clang-format on\n"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("unicode_data", nargs="?", default=DEFAULT_UNICODE_DATA)
    parser.add_argument("derived_core_properties", nargs="?", default=DEFAULT_DERIVED_CORE)
    group = parser.add_mutually_exclusive_group()
    group.add_argument("-o", "--output", default=DEFAULT_OUTPUT, help="table file to write")
    group.add_argument("--compare", metavar="FILE", help="check FILE against a fresh table")
    args = parser.parse_args()

    for path in (args.unicode_data, args.derived_core_properties):
        if not os.path.isfile(path):
            print(f"{path}: Unicode data not found", file=sys.stderr)
            return STATUS_DATA_ABSENT
    text = render(args.unicode_data, args.derived_core_properties)

    if args.compare is None:
        with open(args.output, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        return 0

    with tempfile.TemporaryDirectory() as scratch:
        fresh = os.path.join(scratch, "unicode_tables.inc")
        with open(fresh, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        with open(fresh, "rb") as a, open(args.compare, "rb") as b:
            same = a.read() == b.read()
    if not same:
        print(f"{args.compare} differs from the table the data gives; rerun {SCRIPT_NAME}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
