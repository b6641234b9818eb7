"""Writes a release archive (zip or tar.gz) of a folder, the same bytes on every machine.

    write_archive.py FORMAT ROOT OUTPUT MTIME [TOP]

Entries come in sorted order, every one with the time MTIME (seconds since 1970, UTC), owner
0 and mode 0755 (folders and executables) or 0644, so that neither the checkout's path, its
file times nor the builder's account reach the archive. TOP, when given, is a folder that
holds everything inside the archive.
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def entries(root):
    """(path inside the archive, path on disk) of every folder and file, sorted."""
    found = []
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(folders + files):
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, root).replace(os.sep, "/"), path))
    return sorted(found)


def mode_of(path):
    status = os.lstat(path)
    if stat.S_ISDIR(status.st_mode) or status.st_mode & stat.S_IXUSR:
        return 0o755
    return 0o644


def write_zip(output, items, mtime):
    stamp = time.gmtime(max(mtime, 315532800))[:6]  # zip times start in 1980
    with zipfile.ZipFile(output, "w") as archive:
        for name, path in items:
            is_folder = os.path.isdir(path)
            info = zipfile.ZipInfo(name + "/" if is_folder else name, stamp)
            info.create_system = 3
            info.external_attr = ((stat.S_IFDIR if is_folder else stat.S_IFREG) | mode_of(path)) << 16
            if is_folder:
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as source:
                    archive.writestr(info, source.read())


def write_tar_gz(output, items, mtime):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, path in items:
            info = tarfile.TarInfo(name)
            info.mtime = mtime
            info.mode = mode_of(path)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if os.path.isdir(path):
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as source:
                    archive.addfile(info, source)
    # No file name and a zero time in the gzip header.
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
            packed.write(buffer.getvalue())


def main(arguments):
    if len(arguments) not in (4, 5) or arguments[0] not in ("zip", "tar.gz"):
        sys.exit(__doc__)
    kind, root, output, mtime = arguments[0], arguments[1], arguments[2], int(arguments[3])
    items = entries(root)
    if len(arguments) == 5:
        top = arguments[4]
        items = [(top, root)] + [(top + "/" + name, path) for name, path in items]
    (write_zip if kind == "zip" else write_tar_gz)(output, items, mtime)


if __name__ == "__main__":
    main(sys.argv[1:])
