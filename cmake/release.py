"""Makes a release, or rebuilds one and checks it against the released files.

    release.py make [--no-windows] OUTPUT
    release.py check RELEASE OUTPUT

make, in a git checkout: runs the source-package workflow, then the linux-package and
windows-package workflows in fresh build folders under strace, and puts into OUTPUT every
release file with its .sha256: the source package, the Linux tarball, the Debian package and
its buildinfo (flogscan_X.Y.Z-R_amd64.buildinfo, in Debian's format), the zip, the bill of
materials of each program, the build record flogscan-X.Y.Z-build-record.txt (build_record.py
writes both records from the traces) and SHA256SUMS, which lists them all as sha256sum writes
it. --no-windows leaves the zip and its bill of materials out (for the tests of a machine
without MinGW-w64; a release has both).

check, in the unpacked source package or a checkout of the release's commit, before building
anything: checks every file of RELEASE against its .sha256 and SHA256SUMS, that this source is
the version and commit of the record, and that the members of RELEASE's source package are
the files of this tree. Then it rebuilds the packages the record lists as make does, with the
record's SOURCE_DATE_EPOCH, puts them into OUTPUT with the records and SHA256SUMS of the
rebuild (the source package, whose members this tree is, beside them as RELEASE has it), and
compares each file with RELEASE's. The release is judged by its packages and bills of
materials: status 0 when each is the same, the Debian packages of this machine whose versions
differ from the records then named as information (the records and the checksums that list
them differ by those versions); 1 when any differs, naming it and those packages.
"""

import fnmatch
import glob
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_record  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINUX, WINDOWS, SOURCE = "linux-package", "windows-package", "source-package"
# The files of the source package that hold its commit's time and the commit.
EPOCH_FILE, COMMIT_FILE = ".source-date-epoch", ".source-commit"
# The release files that the check judges by: the packages and the bills of materials (the
# source package is judged by its members).
JUDGED = re.compile(r"^flogscan.*(\.deb|-x86_64\.tar\.gz|\.zip|\.spdx\.json)$")
RECORD = "flogscan-%s-build-record.txt"


class ReleaseError(Exception):
    """The release cannot be made or checked; the text says why."""


def build_dir(preset):
    return os.path.join(ROOT, "build", preset)


def trace(preset):
    """The file of the programs that a preset's build ran."""
    return os.path.join(build_dir(preset), "programs.trace")


def run(command, environment, failure):
    """Runs a command in the source folder, its output shown as it goes."""
    if subprocess.run(command, cwd=ROOT, env=environment).returncode != 0:
        raise ReleaseError(failure)


def configure(preset, environment):
    """Configures a preset's build folder anew, under strace."""
    print("== %s" % preset, flush=True)
    shutil.rmtree(build_dir(preset), ignore_errors=True)
    os.makedirs(build_dir(preset))
    run(build_record.traced(["cmake", "--preset", preset], trace(preset)), environment,
        "configuring %s failed" % preset)


def workflow(preset, environment):
    """Runs the workflow of a configured preset, under strace."""
    run(build_record.traced(["cmake", "--workflow", "--preset", preset], trace(preset)),
        environment, "the %s workflow failed" % preset)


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


def digest_of(path):
    with open(path, "rb") as content:
        return hashlib.sha256(content.read()).hexdigest()


def checksum(path):
    """Writes path.sha256 as sha256sum writes it."""
    with open(path + ".sha256", "w", encoding="utf-8") as target:
        target.write("%s  %s\n" % (digest_of(path), os.path.basename(path)))


def sums(output):
    """Writes OUTPUT/SHA256SUMS over every release file in it, as sha256sum writes it."""
    lines = ["%s  %s\n" % (digest_of(os.path.join(output, name)), name)
             for name in sorted(os.listdir(output))
             if not name.endswith(".sha256") and name != "SHA256SUMS"]
    with open(os.path.join(output, "SHA256SUMS"), "w", encoding="utf-8") as target:
        target.write("".join(lines))


def write(path, text):
    """Writes a record and its .sha256."""
    with open(path, "w", encoding="utf-8") as target:
        target.write(text)
    checksum(path)


def assemble(output, presets, fields):
    """Fills OUTPUT with the binary packages of the presets' builds, each with its .sha256,
    the Debian package's buildinfo and the build record of them all."""
    built = []
    for preset in presets:
        for path in made_files(preset, fields["version"]):
            for name in (path, path + ".sha256"):
                shutil.copyfile(name, os.path.join(output, os.path.basename(name)))
            built.append(os.path.join(output, os.path.basename(path)))
    if not fields["commit"]:
        raise ReleaseError("the build knows no commit: a release is made from a git checkout "
                           "or from the source package, which names its commit")
    versions = {}
    for preset in presets:
        found = build_record.environment(build_dir(preset), ROOT, trace(preset))
        versions.update(found)
        if preset == LINUX:
            for package in [path for path in built if path.endswith(".deb")]:
                name = os.path.basename(package)
                info = os.path.join(output, name[:-len(".deb")] + ".buildinfo")
                write(info, build_record.buildinfo(
                    name.split("_")[1], package, int(fields["time"]),
                    build_record.build_depends(found)))
                built.append(info)
    write(os.path.join(output, RECORD % fields["version"]), build_record.record(
        fields["version"], fields["commit"], int(fields["time"]), built, versions))


def fresh(output):
    """An empty OUTPUT folder."""
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)


def make(output, windows):
    """The release of the commit that is checked out, in OUTPUT."""
    presets = [LINUX] + ([WINDOWS] if windows else [])
    environment = dict(os.environ)
    print("== %s" % SOURCE, flush=True)
    run(["cmake", "--workflow", "--preset", SOURCE], environment, "the %s workflow failed" % SOURCE)
    for preset in presets:
        configure(preset, environment)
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


def listed_checksums(text):
    """[(sha256, name)] of a checksum file as sha256sum writes it; None for a line it is not."""
    found = []
    for line in text.splitlines():
        match = re.fullmatch(r"([0-9a-f]{64}) [ *](\S.*)", line)
        found.append((match.group(1), match.group(2)) if match else None)
    return found


def checksum_problems(release):
    """Lines naming each release file that its own .sha256 or SHA256SUMS does not match."""
    names = sorted(os.listdir(release))
    listings = [name for name in names if name.endswith(".sha256")]
    problems = [] if "SHA256SUMS" in names else ["SHA256SUMS is missing"]
    listings += ["SHA256SUMS"] if "SHA256SUMS" in names else []
    for listing in listings:
        with open(os.path.join(release, listing), encoding="utf-8", errors="replace") as text:
            entries = listed_checksums(text.read())
        for entry in entries:
            if entry is None:
                problems.append("%s holds a line that is no checksum" % listing)
                continue
            digest, name = entry
            path = os.path.join(release, name)
            if not os.path.isfile(path):
                problems.append("%s, which %s lists, is missing" % (name, listing))
            elif digest_of(path) != digest:
                problems.append("%s does not match its checksum in %s" % (name, listing))
    for name in names:
        if name != "SHA256SUMS" and not name.endswith(".sha256") and name + ".sha256" not in names:
            problems.append("%s has no .sha256 beside it" % name)
    return problems


def ignored(relative, patterns):
    """Whether .gitignore's simple patterns (a name or a glob; anchored at the top with a
    leading "/" or a "/" inside; a folder's alone with a trailing "/") leave out a path of the
    tree, a folder's ending in "/", whose folders are not left out themselves."""
    is_folder = relative.endswith("/")
    path = relative.rstrip("/")
    for pattern in patterns:
        body = pattern.strip("/")
        if pattern.endswith("/") and not is_folder:
            continue
        anchored = pattern.startswith("/") or "/" in body
        if fnmatch.fnmatch(path if anchored else path.rsplit("/", 1)[-1], body):
            return True
    return False


def tree_files():
    """The files of this tree that a source package would hold: not git's own, not what its
    .gitignore leaves out (the builds), relative to the top."""
    patterns = ["/.git/"]
    ignore = os.path.join(ROOT, ".gitignore")
    if os.path.isfile(ignore):
        with open(ignore, encoding="utf-8") as text:
            patterns += [line.strip() for line in text
                         if line.strip() and not line.startswith(("#", "!"))]
    found = []
    for folder, folders, files in os.walk(ROOT):
        relative = os.path.relpath(folder, ROOT)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        folders[:] = [name for name in folders if not ignored(prefix + name + "/", patterns)]
        found += [prefix + name for name in files if not ignored(prefix + name, patterns)]
    return sorted(found)


def source_problems(release, recorded):
    """Lines naming each difference between the members of RELEASE's source package and the
    files of this tree (the commit and its time where the tree is a checkout, which keeps them
    in git)."""
    packages = glob.glob(os.path.join(release, "flogscan-*-source.tar.gz"))
    if len(packages) != 1:
        return ["the release holds %d source packages; it must hold one" % len(packages)]
    expected_top = "flogscan-%s-source" % recorded["Version"]
    held = {EPOCH_FILE: ("%s\n" % recorded["Source-Date-Epoch"]).encode(),
            COMMIT_FILE: ("%s\n" % recorded["Commit"]).encode()}
    problems, members = [], set()
    with tarfile.open(packages[0]) as archive:
        for member in archive:
            top, _, name = member.name.partition("/")
            if top != expected_top:
                problems.append("%s lies outside %s/" % (member.name, expected_top))
                continue
            if not member.isfile():
                continue
            members.add(name)
            data = archive.extractfile(member).read()
            path = os.path.join(ROOT, name)
            if name in held and not os.path.exists(path):
                if data != held[name]:
                    problems.append("%s is not the record's" % name)
            elif not os.path.isfile(path):
                problems.append("%s is not in this tree" % name)
            else:
                with open(path, "rb") as content:
                    if content.read() != data:
                        problems.append("%s differs from this tree's" % name)
                if bool(member.mode & 0o100) != bool(os.stat(path).st_mode & stat.S_IXUSR):
                    problems.append("%s is executable in one and not in the other" % name)
    problems += ["%s of this tree is not in the source package" % name
                 for name in tree_files() if name not in members]
    return problems


def environment_differences(recorded):
    """Lines naming each package whose version on this machine is not the one a record gives
    it: `recorded` holds (package, version) of every record."""
    installed = build_record.installed_versions(sorted({package for package, _ in recorded}))
    lines = []
    for package, version in sorted(set(recorded)):
        here = installed.get(package)
        if here != version:
            lines.append("  %s: the record has %s, this machine %s"
                         % (package, version, here or "has none installed"))
    return lines


def differ(count):
    """"1 file differs" or "N files differ"."""
    return "1 file differs" if count == 1 else "%d files differ" % count


def check(release, output):
    """Checks RELEASE against this source and a rebuild of it in OUTPUT; the status."""
    records = glob.glob(os.path.join(release, RECORD % "*"))
    if len(records) != 1:
        raise ReleaseError("%s holds %d build records (%s); it must hold one"
                           % (release, len(records), RECORD % "X.Y.Z"))
    problems = checksum_problems(release)
    if problems:
        print("check-release: the release's files do not match their checksums, so they are "
              "not the files that were released:\n  %s" % "\n  ".join(problems), file=sys.stderr)
        return 1
    with open(records[0], encoding="utf-8") as text:
        recorded = build_record.parse(text.read())
    versions = list(recorded["Build-Environment"].items())
    for info in glob.glob(os.path.join(release, "flogscan_*.buildinfo")):
        with open(info, encoding="utf-8") as text:
            versions += build_record.parse(text.read())["Installed-Build-Depends"].items()
    listed = recorded["Checksums-Sha256"]
    presets = [LINUX] + ([WINDOWS] if any(name.endswith(".zip") for name in listed) else [])
    environment = dict(os.environ, SOURCE_DATE_EPOCH=recorded["Source-Date-Epoch"])
    configure(LINUX, environment)
    fields = revision(LINUX)
    if (fields["version"], fields["commit"]) != (recorded["Version"], recorded["Commit"]):
        print("check-release: this source is flogscan %s of commit %s, but the record is of "
              "flogscan %s of commit %s: rebuild from the release's source package"
              % (fields["version"], fields["commit"] or "(not known)", recorded["Version"],
                 recorded["Commit"]), file=sys.stderr)
        return 1
    source = source_problems(release, recorded)
    if source:
        print("check-release: the release's source package is not this source:\n  %s"
              % "\n  ".join(source), file=sys.stderr)
        return 1
    for preset in presets:
        if preset != LINUX:
            configure(preset, environment)
        workflow(preset, environment)
    fresh(output)
    for name in os.listdir(release):
        if name.endswith(("-source.tar.gz", "-source.tar.gz.sha256")):
            shutil.copyfile(os.path.join(release, name), os.path.join(output, name))
    assemble(output, presets, fields)
    sums(output)

    judged, others = [], []
    print("== comparison with %s" % release)
    for name in sorted(set(os.listdir(output)) | set(os.listdir(release))):
        ours, theirs = os.path.join(output, name), os.path.join(release, name)
        if not os.path.isfile(theirs):
            state = "not in the release"
        elif not os.path.isfile(ours):
            state = "not rebuilt"
        elif digest_of(ours) == digest_of(theirs):
            state = "same"
        else:
            state = "differs"
        print("%-60s %s" % (name, state))
        if state != "same":
            (judged if JUDGED.match(name) else others).append(name)
    lines = environment_differences(versions)
    if judged:
        print("check-release: %s from the release's: %s" % (differ(len(judged)),
                                                            ", ".join(judged)), file=sys.stderr)
        if lines:
            print("These packages of this machine differ from the records; Debian's snapshot "
                  "archive (snapshot.debian.org) keeps every version they name:",
                  file=sys.stderr)
            print("\n".join(lines), file=sys.stderr)
        else:
            print("Every package of the records is installed here at its recorded version.",
                  file=sys.stderr)
        return 1
    if not others:
        print("check-release: every file is the same as the release's")
        return 0
    print("check-release: every package and bill of materials is the same as the release's; "
          "%s (%s), as they name the versions of the packages they were built with"
          % (differ(len(others)), ", ".join(others)))
    if lines:
        print("These packages of this machine differ from the records, without changing a "
              "package:")
        print("\n".join(lines))
    return 0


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
