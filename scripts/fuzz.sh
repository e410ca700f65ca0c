#!/bin/sh
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every fuzz target at the same time for a set time, each with its dictionary and its seed
# corpus, then prints one line of figures per target.
#   scripts/fuzz.sh                      every target for 60 seconds
#   scripts/fuzz.sh 600                  every target for 10 minutes
#   scripts/fuzz.sh 120 tracker jnetpeer the named targets (fuzz/<name>/) for 2 minutes
# The corpus a run grows goes to build/fuzz/corpus/<name>/ (kept for the next run, which starts
# from it and the seeds); logs to build/fuzz/logs/<name>.log; an input that fails to
# build/fuzz/artifacts/. The tree's seeds are never written to. Exits non-zero when a target
# found a failure.
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
scripts/setup.sh

SECONDS_EACH="${1:-60}"
[ $# -gt 0 ] && shift
case "$SECONDS_EACH" in
  ''|*[!0-9]*|0) echo "fuzz: the time is a whole number of seconds above 0, not '$SECONDS_EACH'" >&2; exit 2 ;;
esac
TARGETS="${*:-graphfile jnetpeer netclient tracker}"
for t in $TARGETS; do
  [ -f "fuzz/$t/CMakeLists.txt" ] || { echo "fuzz: no target '$t' (one of: $(ls fuzz | grep -v CMakeLists.txt | tr '\n' ' '))" >&2; exit 2; }
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-4}"

BUILD="$ROOT/build/fuzz"
mkdir -p "$BUILD/logs" "$BUILD/artifacts"

# The longest input each target tries. Graph files and reply streams are read whole; a peer
# stream long enough for a largest message (65,537 bytes) and the cuts through it.
max_len() {
  case "$1" in
    graphfile) echo 65536 ;;
    tracker) echo 16384 ;;
    netclient) echo 16384 ;;
    jnetpeer) echo 200000 ;;
    *) echo 4096 ;;
  esac
}

# Seeds beside the target's own: the graph-file target also starts from the example graphs.
extra_seeds() {
  case "$1" in
    graphfile) echo "$ROOT/examples" ;;
  esac
}

pids=""
for t in $TARGETS; do
  mkdir -p "$BUILD/corpus/$t"
  # shellcheck disable=SC2046
  "$BUILD/bin/${t}_fuzz" "$BUILD/corpus/$t" "$ROOT/fuzz/$t/corpus" $(extra_seeds "$t") \
    -dict="$ROOT/fuzz/$t/$t.dict" -max_len="$(max_len "$t")" -max_total_time="$SECONDS_EACH" \
    -timeout=30 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" \
    >"$BUILD/logs/$t.log" 2>&1 &
  pids="$pids $t:$!"
  echo "== fuzz: $t for $SECONDS_EACH s (log build/fuzz/logs/$t.log)"
done

failed=""
for entry in $pids; do
  t="${entry%%:*}"
  if ! wait "${entry#*:}"; then failed="$failed $t"; fi
done

# The figures of libFuzzer's last status line and its final statistics.
for t in $TARGETS; do
  log="$BUILD/logs/$t.log"
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  cov=$(echo "$status" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$status" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$status" | sed -n 's/.* corp: \([^ ]*\).*/\1/p')
  printf '%-10s runs %-10s execs/s %-7s cov %-6s ft %-7s corpus %-14s peak RSS %s MB\n' \
    "$t" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${rss:-?}"
done
if [ -n "$failed" ]; then
  echo "== fuzz: FAILURES in:$failed (inputs in build/fuzz/artifacts/, details in the logs)"
  exit 1
fi
echo "== fuzz: no failures in $SECONDS_EACH s per target"
