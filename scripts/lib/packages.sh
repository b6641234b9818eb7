# Shared by the scripts: make sure Debian packages are installed.
# need_packages PKG...: installs the missing ones with apt-get when run as root; otherwise
# names them and fails.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "flogscan needs these Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  if [ -z "${FLOGSCAN_APT_UPDATED:-}" ]; then
    apt-get update -q >&2
    export FLOGSCAN_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
}

# The packages a build of the program alone needs, and those every build with tests needs.
program_packages=(cmake ninja-build g++)
build_packages=("${program_packages[@]}" libgtest-dev googletest)
# What the end-to-end tests of the Linux program need beside it: valgrind's memcheck, strace's
# fault injection, and the tools of the loop-mounted file systems and mount namespaces.
e2e_packages=(python3 valgrind strace util-linux e2fsprogs)
