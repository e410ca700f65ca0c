#!/bin/sh
# Builds the win32 preset (32-bit Windows, MinGW-w64) and runs its whole test suite under wine.
# Installs the cross toolchain and wine first when they are missing.
#   scripts/test-win32.sh            configure, build, test
#   scripts/test-win32.sh -R NAME    extra arguments go to ctest
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
scripts/setup.sh
scripts/setup-win32.sh

JOBS="${JOBS:-$(nproc)}"
BUILD="$ROOT/build/win32"
mkdir -p "$BUILD"

# One wine prefix and one wineserver for the whole run: every test program then starts in
# milliseconds instead of bringing up wine of its own. No display is needed for console programs.
WINEPREFIX="$BUILD/wineprefix"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts while the prefix is made
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

stop_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
}
trap stop_wineserver EXIT INT TERM

mkdir -p "$WINEPREFIX"
# Persistent until killed; its output would hold ctest's pipes open, so it goes nowhere.
wineserver -p >/dev/null 2>&1 </dev/null
# Boot the prefix on every run, a new one or one left by an earlier run. The first program of a
# fresh wineserver otherwise boots it itself, and wine's services started then inherit that
# program's output: under ctest the first test listing's pipes stay open and its discovery
# times out. Booted here, the services hold nothing but /dev/null.
if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
  echo "== win32: making the wine prefix $WINEPREFIX"
fi
wineboot --init >/dev/null 2>&1 </dev/null

echo "== win32: configure and build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"
echo "== win32: test"
# A test that fails is run once more before it counts as failed: wine itself has been seen to
# crash a test program that passes on every other run (once, in a pure geometry test). The
# Linux presets, where the same tests run natively, give no second chance, so a real fault still
# shows there.
ctest --preset win32 -j "$JOBS" --repeat until-pass:2 "$@"
