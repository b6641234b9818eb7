"""What the release's builds were made with, traced from the builds, and the two records
written from it: the release's own build record, flogscan-X.Y.Z-build-record.txt, and the
Debian package's buildinfo, flogscan_X.Y.Z-R_amd64.buildinfo, in Debian's format
(deb-buildinfo(5)).

The packages of a build are those whose files went into its files: every program that the
build ran, as strace saw it start (the compilers and what they run, binutils, cmake, ninja,
python3, dpkg-deb and the tar that dpkg-deb runs, ...), with the libraries those load; the
headers that ninja recorded; the libraries of the linker's map and the copyright files that
the notices quote; cmake's modules; the Python modules of the packaging; and /etc/os-release.
All of it is traced, so that nothing the build used is left out by hand; a file of the build
that no Debian package holds fails it, as no record could name it.

The build record is plain "Field: value" text of the project's own, claiming no format of
Debian's: the commit, SOURCE_DATE_EPOCH, the checksums of the files the builds made, and as
Build-Environment the exact package and version of everything above. The buildinfo has every
field that deb-buildinfo(5) requires; its Installed-Build-Depends are the essential packages,
build-essential and the packages of the Linux build, with every package they depend on, each
at its installed version, as dpkg-genbuildinfo gathers them, and its Environment holds
SOURCE_DATE_EPOCH. Both hold nothing of the machine but package versions, so that two builds
of one commit on one system give the same bytes.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess

import linked_libraries

# What the packaging's Python scripts import; their files and the libraries they load are the
# part of python3 that reaches the packages' bytes.
PYTHON_MODULES = "argparse, gzip, hashlib, json, tarfile, textwrap, zipfile, zlib"
# How a build is traced: every program it starts, in every process, the successful starts
# alone, without signals; seccomp keeps the other system calls from stopping at the tracer.
STRACE = ["strace", "-f", "--seccomp-bpf", "-qq", "-z", "-e", "trace=execve", "-e",
          "signal=none", "-A", "-o"]
# A program's start in a trace: the pid, then execve("PATH", ...
EXECVE = re.compile(r'^\d+ +execve\("((?:[^"\\]|\\.)*)"', re.M)
# The Debian buildinfo's format, as deb-buildinfo(5) names it.
BUILDINFO_FORMAT = "1.0"


class RecordError(Exception):
    """The build cannot be recorded; the text says what and why."""


def cache_entries(build_dir):
    """{name: value} of a build folder's CMakeCache.txt."""
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"^([A-Za-z0-9_.+-]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if match:
                entries[match.group(1)] = match.group(2)
    return entries


def traced(command, trace):
    """The command, run under strace, which appends every program it starts to the file
    `trace`."""
    return STRACE + [trace] + list(command)


def executed(trace):
    """The programs that a trace saw start, each once, sorted."""
    with open(trace, encoding="utf-8", errors="surrogateescape") as text:
        found = {bytes(path, "utf-8", "surrogateescape").decode("unicode_escape")
                 for path in EXECVE.findall(text.read())}
    return sorted(found)


def interpreter_of(path):
    """The interpreter that a script's first line names, or None for a program."""
    try:
        with open(path, "rb") as file:
            first = file.readline(200)
    except OSError:
        return None
    if not first.startswith(b"#!"):
        return None
    named = first[2:].split()
    return named[0].decode() if named else None


def program(name):
    """The absolute path of a program named as a command would name it."""
    found = name if os.path.isabs(name) else shutil.which(name)
    if not found:
        raise RecordError("the build ran %s, which is not on PATH here" % name)
    return found


def cmake_modules(build_dir):
    """The modules that give the compilers their flags and write the build's rules, which no
    trace of programs shows."""
    root = cache_entries(build_dir).get("CMAKE_ROOT")
    return [os.path.join(root, "Modules", "CMakeCXXInformation.cmake")] if root else []


def python_files(interpreter):
    """The files of the packaging's Python modules, as that interpreter loads them."""
    listed = subprocess.run(
        [interpreter, "-c", "import sys, %s\n"
         "for module in [%s]:\n"
         "    print(getattr(module, '__file__', '') or '')" % (PYTHON_MODULES, PYTHON_MODULES)],
        stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    return [path for path in listed if path]


def loaded_libraries(path):
    """The shared libraries that an ELF program or library loads, as ldd finds them."""
    with open(path, "rb") as file:
        if file.read(4) != b"\x7fELF":
            return []
    listed = subprocess.run(["ldd", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True).stdout
    return re.findall(r"=> (/\S+)", listed) + re.findall(r"^\s*(/\S+) \(", listed, re.M)


def headers(build_dir, source_dir):
    """The system's files that the compilers read for the build's objects, as ninja recorded
    them."""
    ninja = cache_entries(build_dir).get("CMAKE_MAKE_PROGRAM") or "ninja"
    listed = subprocess.run([ninja, "-C", build_dir, "-t", "deps"], stdout=subprocess.PIPE,
                            check=True, text=True).stdout
    found = set()
    for line in listed.splitlines():
        path = line.strip()
        if line.startswith("    /") and not linked_libraries.is_own(path, build_dir, source_dir):
            found.add(path)
    return sorted(found)


def symlink_chain(path):
    """The path and each link it leads through, to the file itself; /etc/alternatives, which
    no package holds, left out."""
    chain = []
    seen = set()
    while path not in seen:
        seen.add(path)
        if not path.startswith("/etc/alternatives/"):
            chain.append(path)
        if not os.path.islink(path):
            break
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
    real = os.path.realpath(path)
    if real not in chain:
        chain.append(real)
    return chain


def owners(paths):
    """{path: package} for files of the build, every one of which a Debian package must hold."""
    names = {path: linked_libraries.names_of(path) for path in paths}
    queried = sorted({name for found in names.values() for name in found})
    held = {}
    for start in range(0, len(queried), 500):
        result = subprocess.run(["dpkg-query", "-S"] + queried[start:start + 500],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in result.stdout.splitlines():
            if line.startswith("diversion "):
                continue
            packages, _, owned = line.partition(": ")
            held.setdefault(owned, set()).update(p.strip() for p in packages.split(","))
    found = {}
    for path, forms in names.items():
        packages = set().union(*(held.get(name, set()) for name in forms))
        if not packages:
            raise RecordError("the build used %s, which no Debian package holds, so the record "
                              "cannot name it" % path)
        found[path] = sorted(packages)[0] if len(packages) == 1 else ", ".join(sorted(packages))
    return found


def environment(build_dir, source_dir, trace):
    """{package: version} of every Debian package whose files went into the build of
    build_dir, whose programs `trace` recorded."""
    files = set()
    programs = []
    for path in executed(trace):
        if linked_libraries.is_own(path, build_dir, source_dir):
            continue
        programs.append(path)
        interpreter = interpreter_of(path)
        if interpreter:
            programs.append(program(interpreter))
    for module in cmake_modules(build_dir):
        files.update(symlink_chain(module))
    interpreter = cache_entries(build_dir).get("Python3_EXECUTABLE")
    if interpreter:
        for path in python_files(program(interpreter)):
            files.add(path)
            programs.append(path)
    files.update(headers(build_dir, source_dir))
    with open(os.path.join(build_dir, "flogscan.map"), encoding="utf-8",
              errors="surrogateescape") as source:
        _, found = linked_libraries.libraries(source.read(), build_dir, source_dir)
    found.append(linked_libraries.unicode_data(source_dir))
    for record in found:
        files.update(path for path in record.files if os.path.isabs(path))
        files.add(record.copyright_path)
    files.add(os.path.realpath(linked_libraries.COMMON_LICENCES + "GPL-3"))
    files.add(os.path.realpath("/etc/os-release"))
    for path in programs:
        chain = symlink_chain(path)
        files.update(chain)
        files.update(os.path.realpath(library) for library in loaded_libraries(chain[-1]))
    packages = set()
    for package in owners(sorted(files)).values():
        packages.update(package.split(", "))
    listed = subprocess.run(["dpkg-query", "-W", "-f=${binary:Package}\\t${Version}\\n"]
                            + sorted(packages), stdout=subprocess.PIPE, check=True,
                            text=True).stdout
    versions = {}
    for line in listed.splitlines():
        package, _, version = line.partition("\t")
        versions[re.sub(r":(amd64|all)$", "", package)] = version
    return versions


def checksum_lines(paths):
    """"SHA256 SIZE NAME" of each file, sorted by name."""
    lines = []
    for path in sorted(paths, key=os.path.basename):
        with open(path, "rb") as content:
            digest = hashlib.sha256(content.read()).hexdigest()
        lines.append("%s %d %s" % (digest, os.path.getsize(path), os.path.basename(path)))
    return lines


def system():
    """(the system's name, as a package URL names it, such as debian-12; the architecture)."""
    architecture = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                                  check=True, text=True).stdout.strip()
    return linked_libraries.system_name(), architecture


def field_lines(name, entries):
    """A field whose value is one entry a line, each after a space, the first on a line of its
    own; with commas between the entries of a list of packages."""
    return [name + ":"] + [" " + entry for entry in entries]


def package_list(versions):
    """"PACKAGE (= VERSION)" of each, sorted, with a comma after each but the last."""
    entries = ["%s (= %s)" % (package, versions[package]) for package in sorted(versions)]
    return [entry + ("," if index + 1 < len(entries) else "")
            for index, entry in enumerate(entries)]


def record(version, commit, epoch, files, versions):
    """The text of the release's build record: `files` the paths of the built files it gives
    checksums of, `versions` {package: version} of the builds' packages."""
    origin, architecture = system()
    lines = ["Source: flogscan", "Version: " + version, "Commit: " + commit,
             "Source-Date-Epoch: %d" % epoch, "Build-Origin: " + origin,
             "Build-Architecture: " + architecture]
    lines += field_lines("Checksums-Sha256", checksum_lines(files))
    lines += field_lines("Build-Environment", package_list(versions))
    return "\n".join(lines) + "\n"


def installed_packages():
    """{name: [(architecture, version, Pre-Depends and Depends, Provides)]} of every installed
    package, and the names of the essential ones."""
    listed = subprocess.run(
        ["dpkg-query", "-W", "-f=${db:Status-Abbrev}\\t${Package}\\t${Architecture}\\t"
         "${Version}\\t${Essential}\\t${Pre-Depends}, ${Depends}\\t${Provides}\\n"],
        stdout=subprocess.PIPE, check=True, text=True).stdout
    installed, essential = {}, set()
    for line in listed.splitlines():
        status, name, architecture, version, is_essential, depends, provides = line.split("\t")
        if status[1:2] != "i":
            continue
        installed.setdefault(name, []).append((architecture, version, depends, provides))
        if is_essential == "yes":
            essential.add(name)
    return installed, essential


def relation_names(text):
    """The package names of a Depends-like field, every alternative of each, with their
    architecture qualifiers."""
    names = []
    for alternative in re.split(r"[,|]", text):
        match = re.match(r"\s*([a-z0-9][a-z0-9+.-]*(?::[a-z0-9-]+)?)", alternative)
        if match:
            names.append(match.group(1))
    return names


def build_depends(packages):
    """{package: version} of what a Debian package's build depends on as deb-buildinfo(5)
    defines it: the essential packages, build-essential and `packages` (the build's own), with
    every installed package that they depend on (Pre-Depends and Depends, each alternative that
    is installed, each installed package that provides a virtual one), as dpkg-genbuildinfo
    gathers them. A package of another architecture than the machine's is named with it."""
    installed, essential = installed_packages()
    native = system()[1]
    providers = {}
    for name, records in installed.items():
        for _, _, _, provides in records:
            for provided in relation_names(provides):
                providers.setdefault(provided, set()).add(name)
    queue = sorted(essential) + ["build-essential"] + sorted(packages)
    seen, found = set(), {}
    while queue:
        name = queue.pop(0)
        if name in seen:
            continue
        seen.add(name)
        base, _, wanted = name.partition(":")
        wanted = "" if wanted in ("any", "native", "all") else wanted
        records = sorted((record for record in installed.get(base, [])
                          if not wanted or record[0] == wanted),
                         key=lambda record: record[0] not in (native, "all"))
        if records:
            architecture, version, depends, _ = records[0]
            qualified = base if architecture in (native, "all") else base + ":" + architecture
            found[qualified] = version
            queue += relation_names(depends)
        else:
            queue += sorted(providers.get(base, ()))
    return found


def vendor():
    """The system's vendor, as dpkg names it (Debian, Ubuntu...)."""
    with open("/etc/dpkg/origins/default", encoding="utf-8") as origins:
        for line in origins:
            if line.startswith("Vendor:"):
                return line.partition(":")[2].strip()
    raise RecordError("/etc/dpkg/origins/default names no vendor")


def buildinfo(version, package, epoch, depends):
    """The text of the Debian package's buildinfo: `version` its Debian version, `package` the
    path of the .deb, `epoch` the SOURCE_DATE_EPOCH of the build and `depends`
    {package: version} of its Installed-Build-Depends."""
    with open(package, "rb") as content:
        data = content.read()
    name = os.path.basename(package)
    architecture = system()[1]
    lines = ["Format: " + BUILDINFO_FORMAT, "Source: flogscan", "Binary: flogscan",
             "Architecture: " + architecture, "Version: " + version]
    for field, digest in [("Checksums-Md5", hashlib.md5), ("Checksums-Sha1", hashlib.sha1),
                          ("Checksums-Sha256", hashlib.sha256)]:
        lines += field_lines(field, ["%s %d %s" % (digest(data).hexdigest(), len(data), name)])
    lines += ["Build-Origin: " + vendor(), "Build-Architecture: " + architecture]
    lines += field_lines("Installed-Build-Depends", package_list(depends))
    # Each value double-quoted, a double quote or a backslash in it escaped.
    value = str(epoch).replace("\\", "\\\\").replace('"', '\\"')
    lines += field_lines("Environment", ['SOURCE_DATE_EPOCH="%s"' % value])
    return "\n".join(lines) + "\n"


def parse(text):
    """{field: value} of a build record or a buildinfo, with Checksums-Sha256 as
    {name: (sha256, size)}, and Build-Environment and Installed-Build-Depends as
    {package: version}."""
    fields, current = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and current:
            fields[current].append(line.strip())
        elif ":" in line:
            current, _, value = line.partition(":")
            fields[current] = [value.strip()] if value.strip() else []
    parsed = {key: " ".join(value) for key, value in fields.items()}
    parsed["Checksums-Sha256"] = {}
    for line in fields.get("Checksums-Sha256", []):
        digest, size, name = line.split()
        parsed["Checksums-Sha256"][name] = (digest, int(size))
    for listing in ("Build-Environment", "Installed-Build-Depends"):
        parsed[listing] = {}
        for entry in fields.get(listing, []):
            match = re.match(r"^(\S+) \(= (\S+)\),?$", entry)
            if not match:
                raise RecordError("the record's %s has a line it cannot read: %s"
                                  % (listing, entry))
            parsed[listing][match.group(1)] = match.group(2)
    return parsed


def installed_versions(packages):
    """{package: version} of those of the packages installed on this machine."""
    found = {}
    for package in packages:
        result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}${Version}", package],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if result.returncode == 0 and result.stdout.startswith("ii "):
            found[package] = result.stdout[3:].strip()
    return found
