# How flogscan.exe runs under Wine, defined once: the loader, the settings of every run, an X
# display and a Wine prefix. scripts/lib/wine runs one program this way (the Windows build's tests
# use it as their emulator), scripts/with-wine runs a command in a display and a prefix, and the
# test scripts start both for a whole test run. Also the check for the Windows build's tools.

# find_wine: prints the 64-bit Wine loader, which Debian keeps off PATH.
find_wine() {
  local candidate
  for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 \
    /opt/wine-stable/bin/wine64 "$(command -v wine64 || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

# set_wine_command: sets the array `wine_command` to what starts a Windows program: the loader,
# with the kernel's address randomization off where the system lets a process ask for that.
# Debian's loader is built without Wine's preloader, at a fixed address, and the kernel puts its
# heap at random anywhere in the gigabyte after it; about one start in 7,700 that heap covers the
# page at 0x7ffe0000 that Wine maps into every process, and the program ends with status 1 before
# its first instruction ("failed to map the shared user data", unseen with Wine's messages off).
# Without randomization the heap follows the loader and never reaches that page. Fails without a
# loader.
set_wine_command() {
  local loader
  loader=$(find_wine) || return 1
  wine_command=("$loader")
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    wine_command=(setarch "$(uname -m)" -R "$loader")
  fi
}

# find_wineserver: prints the Wine server of that loader.
find_wineserver() {
  local beside
  beside=$(dirname "$(find_wine)")/wineserver
  if [ -x "$beside" ]; then echo "$beside"; else command -v wineserver; fi
}

# wine_settings: exports the settings of every run: no debug channels, whose lines would mix
# with the output the tests compare; no Mono or Gecko, which a new prefix offers to install;
# no debugger, which a crash would start instead of ending the program.
wine_settings() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

# missing_windows_tools: prints the names of the missing tools, or nothing.
missing_windows_tools() {
  local missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    command -v x86_64-w64-mingw32-g++ >/dev/null || missing+=(MinGW-w64)
  find_wine >/dev/null || missing+=(wine64)
  command -v Xvfb >/dev/null || missing+=(Xvfb)
  command -v xdotool >/dev/null || missing+=(xdotool)
  command -v python3 >/dev/null || missing+=(python3)
  echo "${missing[*]}"
}

# windows_tools SCRIPT: succeeds when the tools are there. Under CI (CI=true) it installs what
# is missing and fails when it cannot; elsewhere it prints "skipped: SCRIPT ..." and fails.
windows_tools() {
  local missing
  missing=$(missing_windows_tools)
  if [ -n "$missing" ] && [ "${CI:-}" = true ]; then
    need_packages "${build_packages[@]}" g++-mingw-w64-x86-64 wine64 xvfb xdotool python3
    missing=$(missing_windows_tools)
    if [ -n "$missing" ]; then
      echo "$1: CI needs the Windows build, but these are missing: $missing" >&2
      exit 1
    fi
  fi
  if [ -n "$missing" ]; then
    echo "skipped: $1 (missing: $missing)"
    return 1
  fi
}

wine_xvfb_pid=
wine_own_prefix=

# start_display SCRATCH: an Xvfb display of its own, exported as DISPLAY; stop_wine ends it.
start_display() {
  # Xvfb picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$1/display" ] && break
    kill -0 "$wine_xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$1/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$1/display")
}

# start_server: a persistent Wine server for WINEPREFIX, started before any test, which keeps
# Wine's own background programs out of the pipes that the tests read. A server that runs
# already for the prefix (status 2) stays as it is.
start_server() {
  "$(find_wineserver)" -p || [ $? -eq 2 ]
}

# start_prefix FOLDER: a new Wine prefix in FOLDER, exported as WINEPREFIX, with its server
# started and the prefix made ready; stop_wine ends the server.
start_prefix() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX"
  wine_own_prefix=$WINEPREFIX
  wine_settings
  start_server
  echo "== preparing the Wine prefix"
  set_wine_command
  timeout 300 "${wine_command[@]}" wineboot -i >/dev/null 2>&1
}

# start_wine SCRATCH: the display and the prefix of one test run, both of its own, whatever
# DISPLAY and WINEPREFIX said before; the settings are exported too. stop_wine ends both.
start_wine() {
  start_display "$1"
  start_prefix "$1/prefix"
}

# stop_wine: ends the server of the prefix and the display that this script started.
stop_wine() {
  if [ -n "$wine_own_prefix" ]; then
    WINEPREFIX=$wine_own_prefix "$(find_wineserver)" -k 2>/dev/null || true
  fi
  if [ -n "$wine_xvfb_pid" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
  fi
}
