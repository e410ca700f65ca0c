#!/bin/sh
# Sets up what is missing, then builds and tests every preset: default (RelWithDebInfo with
# -Werror; then its Debian package is made and checked, scripts/package.sh), asan
# (AddressSanitizer + UndefinedBehaviorSanitizer), tsan (ThreadSanitizer), fuzz (every fuzz
# target for FUZZ_SECONDS, 15 by default: scripts/fuzz.sh) and win32 (the 32-bit Windows cross
# build, its tests under wine: scripts/test-win32.sh).
#   scripts/test.sh                     all five presets
#   scripts/test.sh default asan tsan   only the named presets
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

PRESETS="${*:-default asan tsan fuzz win32}"
JOBS="${JOBS:-$(nproc)}"
for preset in $PRESETS; do
  if [ "$preset" = win32 ]; then
    scripts/test-win32.sh
    continue
  fi
  if [ "$preset" = fuzz ]; then
    scripts/fuzz.sh "${FUZZ_SECONDS:-15}"
    continue
  fi
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  echo "== $preset: test"
  # ThreadSanitizer cannot map its shadow memory on kernels with high address-space
  # randomisation; running without randomisation (setarch -R) avoids that where it is allowed.
  wrap=""
  if [ "$preset" = tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    wrap="setarch $(uname -m) -R"
  fi
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    $wrap ctest --preset "$preset" -j "$JOBS"
  if [ "$preset" = default ]; then
    scripts/package.sh
  fi
done
echo "== all presets passed: $PRESETS"
