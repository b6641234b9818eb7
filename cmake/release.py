"""Makes a release, or rebuilds one and checks it against the released files, byte for byte.

    release.py make [--no-windows] OUTPUT
    release.py check RELEASE OUTPUT

make, in a git checkout: runs the source-package, linux-package and windows-package workflows
and puts into OUTPUT every release file with its .sha256: the source package, the Linux
tarball, the Debian package, the zip, the bill of materials of each program, the build record
flogscan-X.Y.Z.buildinfo (build_record.py) and SHA256SUMS, which lists them all as sha256sum
writes it. --no-windows leaves the zip and its bill of materials out (for the tests of a
machine without MinGW-w64; a release has both).

check, in the unpacked source package or a checkout of the release's commit: reads the build
record in RELEASE, runs the package workflows of the packages it lists with the record's
SOURCE_DATE_EPOCH, puts what they made into OUTPUT as make does (with RELEASE's source package
beside them as it is, so that SHA256SUMS lists the same files), and compares every file of
OUTPUT with RELEASE's of the same name. Where any differs, it names the Debian packages of
this machine whose versions differ from the record. Status 0 when every file is the same,
1 otherwise.
"""

import filecmp
import glob
import hashlib
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_record  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINUX, WINDOWS, SOURCE = "linux-package", "windows-package", "source-package"
# What makes the Debian package, beside the builds' own tools.
DEBIAN_TOOLS = ["dpkg-deb"]


class ReleaseError(Exception):
    """The release cannot be made or checked; the text says why."""


def workflow(preset, environment):
    """Runs a workflow preset in the source folder, its output shown as it goes."""
    print("== %s" % preset, flush=True)
    if subprocess.run(["cmake", "--workflow", "--preset", preset], cwd=ROOT,
                      env=environment).returncode != 0:
        raise ReleaseError("the %s workflow failed" % preset)


def build_dir(preset):
    return os.path.join(ROOT, "build", preset)


def revision(preset):
    """{version, commit, time} of what a build folder was configured from."""
    fields = {}
    with open(os.path.join(build_dir(preset), "package", "revision"), encoding="utf-8") as text:
        for line in text:
            key, _, value = line.strip().partition("=")
            fields[key] = value
    return fields


def made_files(preset, version):
    """The release files a workflow left in its build folder (the packages and the bills of
    materials, without their .sha256), sorted."""
    folder = build_dir(preset)
    return sorted(path for pattern in ("flogscan-%s-*" % version, "flogscan_%s-*" % version)
                  for path in glob.glob(os.path.join(folder, pattern))
                  if not path.endswith(".sha256"))


def checksum(path):
    """Writes path.sha256 as sha256sum writes it."""
    with open(path, "rb") as content:
        digest = hashlib.sha256(content.read()).hexdigest()
    with open(path + ".sha256", "w", encoding="utf-8") as target:
        target.write("%s  %s\n" % (digest, os.path.basename(path)))


def sums(output):
    """Writes OUTPUT/SHA256SUMS over every release file in it, as sha256sum writes it."""
    lines = []
    for name in sorted(os.listdir(output)):
        if name.endswith(".sha256") or name == "SHA256SUMS":
            continue
        with open(os.path.join(output, name), "rb") as content:
            lines.append("%s  %s\n" % (hashlib.sha256(content.read()).hexdigest(), name))
    with open(os.path.join(output, "SHA256SUMS"), "w", encoding="utf-8") as target:
        target.write("".join(lines))


def assemble(output, presets, fields):
    """Fills OUTPUT with the binary packages of the presets' builds, each with its .sha256,
    and their build record; returns the record's path."""
    built = []
    for preset in presets:
        for path in made_files(preset, fields["version"]):
            for name in (path, path + ".sha256"):
                shutil.copyfile(name, os.path.join(output, os.path.basename(name)))
            built.append(os.path.join(output, os.path.basename(path)))
    if not fields["commit"]:
        raise ReleaseError("the build knows no commit: a release is made from a git checkout "
                           "or from the source package, which names its commit")
    versions = build_record.environment([build_dir(preset) for preset in presets], ROOT,
                                        [shutil.which(tool) or tool for tool in DEBIAN_TOOLS])
    record = os.path.join(output, "flogscan-%s.buildinfo" % fields["version"])
    with open(record, "w", encoding="utf-8") as target:
        target.write(build_record.record(fields["version"], fields["commit"], int(fields["time"]),
                                         built, versions))
    checksum(record)
    return record


def fresh(output):
    """An empty OUTPUT folder."""
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)


def make(output, windows):
    """The release of the commit that is checked out, in OUTPUT."""
    presets = [LINUX] + ([WINDOWS] if windows else [])
    environment = dict(os.environ)
    for preset in [SOURCE] + presets:
        workflow(preset, environment)
    fields = revision(LINUX)
    if revision(SOURCE)["commit"] != fields["commit"]:
        raise ReleaseError("the source package and the packages were made of different commits")
    fresh(output)
    for path in made_files(SOURCE, fields["version"]):
        for name in (path, path + ".sha256"):
            shutil.copyfile(name, os.path.join(output, os.path.basename(name)))
    assemble(output, presets, fields)
    sums(output)
    print("release: %s" % output)


def environment_differences(recorded):
    """Lines naming each package whose version on this machine is not the record's."""
    installed = build_record.installed_versions(sorted(recorded))
    lines = []
    for package, version in sorted(recorded.items()):
        here = installed.get(package)
        if here != version:
            lines.append("  %s: the record has %s, this machine %s"
                         % (package, version, here or "has none installed"))
    return lines


def check(release, output):
    """Rebuilds the packages of RELEASE's record in OUTPUT and compares them; the status."""
    records = glob.glob(os.path.join(release, "flogscan-*.buildinfo"))
    if len(records) != 1:
        raise ReleaseError("%s holds %d build records (flogscan-X.Y.Z.buildinfo); it must hold "
                           "one" % (release, len(records)))
    with open(records[0], encoding="utf-8") as text:
        recorded = build_record.parse(text.read())
    listed = recorded["Checksums-Sha256"]
    presets = [LINUX] + ([WINDOWS] if any(name.endswith(".zip") for name in listed) else [])
    environment = dict(os.environ, SOURCE_DATE_EPOCH=recorded["Source-Date-Epoch"])
    for preset in presets:
        workflow(preset, environment)
    fields = revision(LINUX)
    if (fields["version"], fields["commit"]) != (recorded["Version"], recorded["Commit"]):
        print("check-release: this source is flogscan %s of commit %s, but the record is of "
              "flogscan %s of commit %s: rebuild from the release's source package"
              % (fields["version"], fields["commit"] or "(not known)", recorded["Version"],
                 recorded["Commit"]), file=sys.stderr)
        return 1
    fresh(output)
    for name in os.listdir(release):
        if name.endswith("-source.tar.gz") or name.endswith("-source.tar.gz.sha256"):
            shutil.copyfile(os.path.join(release, name), os.path.join(output, name))
    assemble(output, presets, fields)
    sums(output)

    different = []
    print("== comparison with %s" % release)
    for name in sorted(os.listdir(output)):
        theirs = os.path.join(release, name)
        if not os.path.isfile(theirs):
            state = "not in the release"
        elif filecmp.cmp(os.path.join(output, name), theirs, shallow=False):
            state = "same"
        else:
            state = "differs"
        print("%-60s %s" % (name, state))
        if state != "same":
            different.append(name)
    for name in sorted(set(listed) - set(os.listdir(output))):
        print("%-60s %s" % (name, "not rebuilt"))
        different.append(name)
    if not different:
        print("check-release: every file is the same as the release's")
        return 0
    lines = environment_differences(recorded["Build-Environment"])
    print("check-release: %d files differ from the release's" % len(different), file=sys.stderr)
    if lines:
        print("These packages of this machine differ from the build record; Debian's snapshot "
              "archive (snapshot.debian.org) keeps every version the record names:",
              file=sys.stderr)
        print("\n".join(lines), file=sys.stderr)
    else:
        print("Every package of the build record is installed here at its recorded version.",
              file=sys.stderr)
    return 1


def main(arguments):
    """The status of the command the arguments name; the usage for any other."""
    try:
        if arguments[:1] == ["make"] and len(arguments) in (2, 3):
            windows = "--no-windows" not in arguments
            rest = [argument for argument in arguments[1:] if argument != "--no-windows"]
            if len(rest) == 1:
                make(os.path.abspath(rest[0]), windows)
                return 0
        if arguments[:1] == ["check"] and len(arguments) == 3:
            return check(os.path.abspath(arguments[1]), os.path.abspath(arguments[2]))
    except (ReleaseError, build_record.RecordError, build_record.linked_libraries.LinkError) as error:
        print("release.py: %s" % error, file=sys.stderr)
        return 1
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
