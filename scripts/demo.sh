#!/bin/sh
# The main job: sets up what is missing, builds the default preset, starts the reference peer
# jnetpeer in echo mode on loopback, runs the tracker-to-peer demo graph for a few seconds and
# stops both.
#   scripts/demo.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
SECONDS_TO_RUN="${1:-5}"
PORT="${JNETPEER_PORT:-4700}"

scripts/setup.sh
cmake --preset default >/dev/null
# jhost depends on every plug-in, so these two targets are all the demo needs.
cmake --build --preset default -j "$(nproc)" --target jhost_cli jnetpeer
BIN="$ROOT/build/default/bin"

# Only the debug log goes to a folder of its own; the graph runs where it stands (a graph runs in
# its own folder, where its polhemus.profile is).
RUN_DIR="$(mktemp -d)"
PEER_PID=""
cleanup() {
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT INT TERM

echo "== starting jnetpeer (echo) on 127.0.0.1:$PORT"
# The peer ends by itself a little after the graph, should this script be killed hard.
"$BIN/jnetpeer" --bind 127.0.0.1 --port "$PORT" --channels 1 --echo --for "$((SECONDS_TO_RUN + 5))" &
PEER_PID=$!

echo "== running examples/demo.json for $SECONDS_TO_RUN s"
GRAPH="$ROOT/examples/demo.json"
if [ "$PORT" != 4700 ]; then
  # Another port: a copy of the graph that names it, run in the examples' folder all the same.
  sed "s/\"port\": *4700/\"port\": $PORT/" "$GRAPH" > "$RUN_DIR/demo.json"
  GRAPH="$RUN_DIR/demo.json"
fi
"$BIN/jhost" run "$GRAPH" --cwd "$ROOT/examples" --for "$SECONDS_TO_RUN" --debug "$RUN_DIR/debug.log"
echo "== the tracker module's trace (debug channel):"
head -n 8 "$RUN_DIR/debug.log"
echo "== done"
