# Shared by the scripts: make sure Debian packages are installed.

# Another apt-get or dpkg (an unattended upgrade, a second script run side by side) may hold
# the package manager's locks for a while: every apt-get here waits for them, up to 10 minutes.
apt_lock_wait=600

# apt_update: apt-get update, which waits for dpkg's lock but may fail at once on the lock of
# the package lists that another apt-get holds; that failure is tried again every 5 seconds
# within the wait, and any other failure ends it. Its output (in English, which the match
# reads) goes to standard error.
apt_update() {
  local log status waited=0
  log=$(mktemp)
  while :; do
    status=0
    LC_ALL=C apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" update -q >"$log" 2>&1 || status=$?
    cat "$log" >&2
    if [ "$status" -eq 0 ] || ! grep -q -e '^E: Could not get lock' -e '^E: Unable to lock' "$log" ||
      [ "$waited" -ge "$apt_lock_wait" ]; then
      break
    fi
    echo "apt-get update: another apt-get holds the package lists; trying again in 5 s" >&2
    sleep 5
    waited=$((waited + 5))
  done
  rm -f "$log"
  return "$status"
}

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
    apt_update || return
    export FLOGSCAN_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" install -y -q \
    "${missing[@]}" >&2
}

# The packages a build of the program alone needs, and those every build with tests needs.
program_packages=(cmake ninja-build g++)
build_packages=("${program_packages[@]}" libgtest-dev googletest)
# What the end-to-end tests of the Linux program need beside it: valgrind's memcheck, strace's
# fault injection, the tools of the loop-mounted file systems and mount namespaces, and a FUSE
# file system (a view of a folder) that is written beside its mount.
e2e_packages=(python3 valgrind strace util-linux e2fsprogs bindfs)
# What the release packages need beside the program's build: Debian's python3 writes them,
# unicode-data's copyright file gives the licence of the Unicode tables, dpkg-deb makes the
# Debian package and git the source package; strace traces what the builds run for their
# records, and build-essential is what a Debian package's buildinfo counts a build on.
release_packages=("${program_packages[@]}" python3 unicode-data dpkg git strace build-essential)
