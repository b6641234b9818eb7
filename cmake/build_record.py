"""The build record of a release, flogscan-X.Y.Z.buildinfo, in the spirit of Debian's .buildinfo.

It names the commit the release was built from, its SOURCE_DATE_EPOCH, the checksums of the
files the builds made, and, as Build-Environment, the exact Debian package and version of
everything whose files go into a package: the compilers and what they run (cc1plus, the
assembler and the linker, and the libraries those load), binutils, the libraries and headers
the programs were compiled and linked with (from the linker's maps and the compilers' records
of the headers they read), the packages whose copyright files the notices quote, the Unicode
data, cmake and its modules, ninja-build, python3 and the modules that write the archives,
and dpkg-deb. All of it is traced from the build folders, so that nothing the build used is
left out by hand; a file of the build that no Debian package holds fails it, as the record
could not name it.

The record is deb822 text and holds nothing of the machine but package versions, so that two
builds of one commit on one system give the same bytes.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess

import linked_libraries

FORMAT = "1.0"
# What the packaging's Python scripts import; their files and the libraries they load are the
# part of python3 that reaches the packages' bytes.
PYTHON_MODULES = "argparse, gzip, hashlib, json, tarfile, textwrap, zipfile, zlib"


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


def compiler_settings(build_dir, language):
    """The compiler of a language as CMake found it (CMakeFiles/VERSION/CMakeLANGCompiler.cmake)."""
    for path in glob.glob(os.path.join(build_dir, "CMakeFiles", "*",
                                       "CMake%sCompiler.cmake" % language)):
        with open(path, encoding="utf-8") as settings:
            match = re.search(r'set\(CMAKE_%s_COMPILER "([^"]+)"\)' % language, settings.read())
        if match:
            return match.group(1)
    return None


def program(name):
    """The absolute path of a program named as a command would name it."""
    found = name if os.path.isabs(name) else shutil.which(name)
    if not found:
        raise RecordError("the build ran %s, which is not on PATH here" % name)
    return found


def tools(build_dir):
    """(the programs the build of a folder ran that shape its files' bytes, those of them
    whose shared libraries do too: the compilers' parts, binutils and Python, not CMake's and
    ninja's, which only run the others)."""
    cache = cache_entries(build_dir)
    found = []
    compiler = compiler_settings(build_dir, "CXX")
    if compiler:
        compiler = program(compiler)
        found.append(compiler)
        for part in ("cc1plus", "collect2", "lto-wrapper", "as", "ld"):
            named = subprocess.run([compiler, "-print-prog-name=" + part], stdout=subprocess.PIPE,
                                   check=True, text=True).stdout.strip()
            found.append(program(named))
    rc = compiler_settings(build_dir, "RC")
    if rc:
        rc = program(rc)
        found.append(rc)
        # windres runs the C preprocessor of its own target, whose name it shares.
        preprocessor = program(re.sub(r"windres$", "gcc", os.path.basename(rc)))
        found.append(preprocessor)
        found.append(program(subprocess.run([preprocessor, "-print-prog-name=cc1"],
                                            stdout=subprocess.PIPE, check=True,
                                            text=True).stdout.strip()))
    for name in ("CMAKE_AR", "CMAKE_RANLIB", "CMAKE_LINKER", "Python3_EXECUTABLE"):
        if cache.get(name):
            found.append(program(cache[name]))
    runners = [program(cache[name]) for name in ("CMAKE_MAKE_PROGRAM", "CMAKE_COMMAND",
                                                  "CMAKE_CPACK_COMMAND") if cache.get(name)]
    if cache.get("CMAKE_ROOT"):
        # The modules that give the compilers their flags and write the build's rules.
        runners.append(os.path.join(cache["CMAKE_ROOT"], "Modules", "CMakeCXXInformation.cmake"))
    return found, runners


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


def environment(build_dirs, source_dir, extra_programs=()):
    """{package: version} of every Debian package whose files went into the builds of
    build_dirs (and extra_programs, the packaging's own, such as dpkg-deb)."""
    files = set()
    programs = list(extra_programs)
    interpreters = set()
    for build_dir in build_dirs:
        shaping, runners = tools(build_dir)
        programs += shaping
        for runner in runners:
            files.update(symlink_chain(runner))
        interpreter = cache_entries(build_dir).get("Python3_EXECUTABLE")
        if interpreter:
            interpreters.add(program(interpreter))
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
    for interpreter in interpreters:
        for path in python_files(interpreter):
            files.add(path)
            programs.append(path)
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


def record(version, commit, epoch, files, versions):
    """The text of the record: `files` the paths of the built files it gives checksums of,
    `versions` {package: version} of the environment."""
    origin, architecture = system()
    lines = ["Format: " + FORMAT, "Source: flogscan", "Version: " + version,
             "Commit: " + commit, "Source-Date-Epoch: %d" % epoch,
             "Build-Origin: " + origin, "Build-Architecture: " + architecture,
             "Checksums-Sha256:"]
    lines += [" " + line for line in checksum_lines(files)]
    lines.append("Build-Environment:")
    entries = ["%s (= %s)" % (package, versions[package]) for package in sorted(versions)]
    lines += [" %s%s" % (entry, "," if index + 1 < len(entries) else "")
              for index, entry in enumerate(entries)]
    return "\n".join(lines) + "\n"


def parse(text):
    """{field: value} of a record, with Checksums-Sha256 as {name: (sha256, size)} and
    Build-Environment as {package: version}."""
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
    parsed["Build-Environment"] = {}
    for entry in fields.get("Build-Environment", []):
        match = re.match(r"^(\S+) \(= (\S+)\),?$", entry)
        if not match:
            raise RecordError("the record's Build-Environment has a line it cannot read: " + entry)
        parsed["Build-Environment"][match.group(1)] = match.group(2)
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
