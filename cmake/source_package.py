"""Writes the source package of a commit, the same bytes on every machine.

    source_package.py SOURCE_DIR OUTPUT_DIR NAME [COMMIT]

The archive is OUTPUT_DIR/NAME.tar.gz, with its .sha256 beside it as sha256sum writes it. It
holds every file of the commit (HEAD unless given) of the git checkout SOURCE_DIR, as git
records it, whatever the working tree holds, in one top folder NAME, written by
write_archive.py with the commit's time (or SOURCE_DATE_EPOCH) on every entry. The file
.source-date-epoch in it holds that time and .source-commit the commit, so that packages built
in the unpacked folder, which has no git history, carry the time and the version text that
builds of the commit carry.
"""

import hashlib
import os
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import write_archive  # noqa: E402

# The files of the source package that hold its commit's time and the commit, which
# source_revision.cmake reads.
EPOCH_FILE = ".source-date-epoch"
COMMIT_FILE = ".source-commit"


def git(source_dir, *arguments):
    """What a git command in the checkout prints, stripped; it must succeed."""
    return subprocess.run(["git", "-C", source_dir] + list(arguments), stdout=subprocess.PIPE,
                          check=True, text=True).stdout.strip()


def main(arguments):
    """Writes the archive and its checksum, or fails where SOURCE_DIR is no git checkout."""
    if len(arguments) not in (3, 4):
        sys.exit(__doc__)
    source_dir, output_dir, name = arguments[:3]
    commit = arguments[3] if len(arguments) == 4 else "HEAD"
    top = subprocess.run(["git", "-C", source_dir, "rev-parse", "--show-toplevel"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != os.path.realpath(source_dir):
        sys.exit("source_package.py: %s is not a git checkout; the source package is made "
                 "from one" % source_dir)
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH") or git(source_dir, "log", "-1",
                                                          "--format=%ct", commit))
    commit_id = git(source_dir, "rev-parse", "--verify", commit + "^{commit}")
    if git(source_dir, "status", "--porcelain", "--untracked-files=no"):
        print("source_package.py: the working tree differs from %s; the source package holds "
              "the commit" % commit, file=sys.stderr)

    archive = os.path.join(output_dir, name + ".tar.gz")
    with tempfile.TemporaryDirectory(prefix="flogscan-source-") as staging:
        export = subprocess.Popen(["git", "-C", source_dir, "archive", "--format=tar", commit],
                                  stdout=subprocess.PIPE)
        with tarfile.open(fileobj=export.stdout, mode="r|") as files:
            files.extractall(staging)
        if export.wait() != 0:
            sys.exit("source_package.py: git archive %s failed" % commit)
        with open(os.path.join(staging, EPOCH_FILE), "w") as epoch:
            epoch.write("%d\n" % mtime)
        with open(os.path.join(staging, COMMIT_FILE), "w") as commit_file:
            commit_file.write(commit_id + "\n")
        write_archive.main(["tar.gz", staging, archive, str(mtime), name])
    with open(archive, "rb") as packed:
        digest = hashlib.sha256(packed.read()).hexdigest()
    with open(archive + ".sha256", "w") as checksum:
        checksum.write("%s  %s\n" % (digest, os.path.basename(archive)))
    # Last, as the package workflows end: where the two files are.
    print("- package: %s generated." % archive)
    print("- package: %s.sha256 generated." % archive)


if __name__ == "__main__":
    main(sys.argv[1:])
