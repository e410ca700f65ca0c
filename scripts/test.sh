#!/bin/sh
# Sets up what is missing, then builds and tests every preset: default (RelWithDebInfo with
# -Werror), asan (AddressSanitizer + UndefinedBehaviorSanitizer) and tsan (ThreadSanitizer).
#   scripts/test.sh               all three presets
#   scripts/test.sh default       only the named presets
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

PRESETS="${*:-default asan tsan}"
JOBS="${JOBS:-$(nproc)}"
for preset in $PRESETS; do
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
done
echo "== all presets passed: $PRESETS"
