# Shared by the scripts that run flogscan.exe: the tools of the Windows build, and a private X
# display with a fresh Wine prefix for one run of tests.

# find_wine: prints the 64-bit Wine loader, which Debian keeps off PATH.
find_wine() {
  local candidate
  for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 \
    "$(command -v wine64 || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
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

wine_scratch=
wine_xvfb_pid=

# start_wine SCRATCH: an Xvfb display of its own and a ready Wine prefix in SCRATCH/prefix,
# with a persistent server started before any test, which keeps Wine's own background programs
# out of the pipes that the tests read. Exports DISPLAY, WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES and sets wine and wineserver. stop_wine ends both.
start_wine() {
  wine_scratch=$1
  wine=$(find_wine)
  wineserver=$(dirname "$wine")/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
  # Xvfb picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$wine_scratch/display" >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$wine_scratch/display" ] && break
    kill -0 "$wine_xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$wine_scratch/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$wine_scratch/display")
  export WINEPREFIX=$wine_scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  echo "== preparing the Wine prefix"
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1
}

stop_wine() {
  if [ -n "$wine_scratch" ] && [ -d "$wine_scratch/prefix" ]; then
    WINEPREFIX=$wine_scratch/prefix "$wineserver" -k 2>/dev/null || true
  fi
  if [ -n "$wine_xvfb_pid" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
  fi
}
