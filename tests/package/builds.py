"""The builds that the package suite tries, made once for all its tests, as a release makes them.

A commit of the checkout as it is, cloned at two paths: in the first clone the release
(cmake/release.py make: the three workflow presets, then the release folder build/dist with
the build record and SHA256SUMS), in the second the source package again; then the source
package of the first, unpacked at a third path, where scripts/check-release rebuilds the
packages and compares every file with the release's. The paths differ in length, so that a
path of the checkout that reaches a file shows as a difference.

setup() makes them and tells where they are in `state`; teardown() removes them.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.environ.get("FLOGSCAN_WINE") or os.path.join(ROOT, "scripts", "lib", "wine")
WINDOWS = "--windows" in sys.argv
# The files of the source package that hold its commit's time and the commit.
EPOCH_FILE = ".source-date-epoch"
COMMIT_FILE = ".source-commit"
# Debian's python3, which the release scripts run.
PYTHON = "/usr/bin/python3"

# The sample's entries as the report lists them, after the summary.
SAMPLE_ENTRIES = (
    "--- FLOGS START ---\n[FLog::Network] connecting to %s\n"
    "[FLog::Graphics] device lost, resetting\n[FLog::Network] connecting to %s\n"
    "[FLog::Audio] output device changed\n--- FLOGS END ---\n--- DFLOGS START ---\n"
    "[DFLog::TaskScheduler] queue length %d\n[DFLog::Startup] line one\nline two\n"
    "--- DFLOGS END ---"
)

state = {}


def project_version():
    """The version of project() in CMakeLists.txt, which every document must name."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as lists:
        return re.search(r"project\(flogscan VERSION ([0-9.]+)", lists.read()).group(1)


def git(folder, *arguments, **options):
    """What a git command prints; it must succeed."""
    return subprocess.run(["git"] + list(arguments), cwd=folder, stdout=subprocess.PIPE,
                          check=True, text=True, **options).stdout


def full_version(checkout):
    """The version that the programs built in a checkout carry: the project's, and the first
    12 digits of the checkout's commit as build metadata."""
    return "%s+%s" % (project_version(), git(checkout, "rev-parse", "HEAD").strip()[:12])


def checkout_time():
    """The time of the checkout's commit: its last commit's, or that of the source package it
    was unpacked from."""
    listed = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if listed.returncode == 0 and listed.stdout.strip():
        return int(listed.stdout)
    with open(os.path.join(ROOT, EPOCH_FILE)) as epoch:
        return int(epoch.read())


def commit_checkout(repository, when):
    """A repository with one commit of the checkout's files as they are now, committed or
    not, without what git ignores (the builds); the checkout itself is left as it is."""
    env = dict(os.environ, GIT_AUTHOR_NAME="flogscan tests", GIT_AUTHOR_EMAIL="tests@flogscan",
               GIT_COMMITTER_NAME="flogscan tests", GIT_COMMITTER_EMAIL="tests@flogscan",
               GIT_AUTHOR_DATE="@%d +0000" % when, GIT_COMMITTER_DATE="@%d +0000" % when)
    work = ["--git-dir=" + repository, "--work-tree=" + ROOT]
    git(ROOT, "--git-dir=" + repository, "init", "-q")
    git(ROOT, *work, "add", "-A", env=env)
    git(ROOT, *work, "commit", "-q", "-m", "The checkout as it is", env=env)


def run(command, folder, timeout=1800):
    """Runs a command in a folder without SOURCE_DATE_EPOCH, so that the time comes from the
    commit or the source package, never from outside; the finished run, output and errors
    together."""
    environment = dict(os.environ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    return subprocess.run(command, cwd=folder, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=timeout)


def workflow(checkout, preset):
    """Runs a workflow preset in a checkout; what it printed."""
    result = run(["cmake", "--workflow", "--preset", preset], checkout)
    if result.returncode != 0:
        raise RuntimeError("%s in %s failed:\n%s" % (preset, checkout, result.stdout))
    return result.stdout


def check_release(checkout, release):
    """scripts/check-release of a checkout against a release folder; the finished run."""
    return run([os.path.join(checkout, "scripts", "check-release"), release], checkout)


class Package:
    """What one archive must be: (preset, name after the version, archive suffix, files
    inside)."""

    def __init__(self, preset, kind, suffix, files):
        self.preset, self.suffix, self.files = preset, suffix, files
        self.name = "flogscan-%s-%s" % (project_version(), kind)

    def path(self, checkout):
        return os.path.join(checkout, "build", self.preset, self.name + self.suffix)


SOURCE = Package("source-package", "source", ".tar.gz", None)
LINUX = Package("linux-package", "linux-x86_64", ".tar.gz", [
    "bin/", "bin/flogscan", "share/", "share/doc/", "share/doc/flogscan/",
    "share/doc/flogscan/CHANGELOG.md", "share/doc/flogscan/LICENSE",
    "share/doc/flogscan/README.md", "share/doc/flogscan/THIRD-PARTY-NOTICES",
    "share/doc/flogscan/docs/",
    "share/doc/flogscan/docs/open-file-dialog.png", "share/man/", "share/man/man1/",
    "share/man/man1/flogscan.1"])
LINUX.readme = "share/doc/flogscan/README.md"
LINUX.notices = "share/doc/flogscan/THIRD-PARTY-NOTICES"
WINDOWS_ZIP = Package("windows-package", "windows-x86_64", ".zip", [
    "CHANGELOG.md", "LICENSE.txt", "README.md", "THIRD-PARTY-NOTICES.txt", "bin/",
    "bin/flogscan.exe", "docs/", "docs/open-file-dialog.png"])
WINDOWS_ZIP.readme = "README.md"
WINDOWS_ZIP.notices = "THIRD-PARTY-NOTICES.txt"
DEBIAN_NAME = "flogscan_%s-1_amd64.deb" % project_version()
RECORD_NAME = "flogscan-%s-build-record.txt" % project_version()
BUILDINFO_NAME = "flogscan_%s-1_amd64.buildinfo" % project_version()
# The bill of materials beside a package, named as the package.
for package in (LINUX, WINDOWS_ZIP):
    package.bill = package.name + ".spdx.json"
LINUX.beside = [LINUX.name + LINUX.suffix, DEBIAN_NAME, LINUX.bill]
WINDOWS_ZIP.beside = [WINDOWS_ZIP.name + WINDOWS_ZIP.suffix, WINDOWS_ZIP.bill]
SOURCE.beside = [SOURCE.name + SOURCE.suffix]


def release_files():
    """The names of every file of a release folder but the .sha256 beside each."""
    packages = [SOURCE, LINUX] + ([WINDOWS_ZIP] if WINDOWS else [])
    return sorted([name for package in packages for name in package.beside]
                  + [RECORD_NAME, BUILDINFO_NAME, "SHA256SUMS"])


def setup():
    """Makes the builds, as the docstring at the top says."""
    temp = state["temp"] = tempfile.mkdtemp(prefix="flogscan-packages-")
    state["time"] = checkout_time()
    repository = os.path.join(temp, "commit.git")
    commit_checkout(repository, state["time"])
    first = os.path.join(temp, "a", "flogscan")
    clone = os.path.join(temp, "clone", "of-the-commit", "flogscan")
    for checkout in (first, clone):
        git(temp, "clone", "-q", repository, checkout)
    dist = os.path.join(first, "build", "dist")
    made = run([PYTHON, os.path.join(first, "cmake", "release.py"), "make"]
               + ([] if WINDOWS else ["--no-windows"]) + [dist], first)
    if made.returncode != 0:
        raise RuntimeError("the release in %s failed:\n%s" % (first, made.stdout))
    workflow(clone, "source-package")
    unpacked = os.path.join(temp, "second-copy", "deeper")
    os.makedirs(unpacked)
    with tarfile.open(SOURCE.path(first)) as archive:
        archive.extractall(unpacked)
    from_source = os.path.join(unpacked, SOURCE.name)
    state["check"] = check_release(from_source, dist)
    if not os.path.isdir(os.path.join(from_source, "build", "rebuild")):
        raise RuntimeError("scripts/check-release rebuilt nothing:\n" + state["check"].stdout)
    # Each artifact and the checkout of its second build.
    state["checkouts"] = {"source": (first, clone), "package": (first, from_source)}
    state["dist"] = dist
    state["rebuild"] = os.path.join(from_source, "build", "rebuild")


def teardown():
    shutil.rmtree(state.get("temp", ""), ignore_errors=True)


def case_folder():
    """A scratch folder of a test's own, removed with the builds."""
    return tempfile.mkdtemp(dir=state["temp"], prefix="case")


def linked_packages(map_path, checkout):
    """{Debian package name: version} of every file that a linker map shows in the link and
    that is not the checkout's own: the objects it loaded and the archives it took a member
    from, each traced here on its own to the package that dpkg says holds it."""
    with open(map_path, encoding="utf-8", errors="surrogateescape") as source:
        text = source.read()
    taken = set(re.findall(r"(/[^\s()]+\.a)\([^()\s]+\)", text))
    files = set()
    for path in re.findall(r"(?m)^LOAD (/\S+)$", text):
        real = os.path.realpath(path)
        if real.startswith(os.path.realpath(checkout) + os.sep):
            continue
        if path.endswith((".o", ".obj")) or path in taken:
            files.add(real)
    found = {}
    for path in sorted(files):
        owner = subprocess.run(["dpkg-query", "-S", path], stdout=subprocess.PIPE, check=True,
                               text=True).stdout.split(": ")[0].split(":")[0]
        found[owner] = subprocess.run(["dpkg-query", "-W", "-f=${Version}", owner],
                                      stdout=subprocess.PIPE, check=True, text=True).stdout
    return found
