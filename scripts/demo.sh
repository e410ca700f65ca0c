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

# The tracker module reads polhemus.profile from the current directory, so the graph runs from a
# folder that holds the example profile.
RUN_DIR="$(mktemp -d)"
PEER_PID=""
cleanup() {
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT INT TERM
cp "$ROOT/examples/polhemus.profile" "$RUN_DIR/"

echo "== starting jnetpeer (echo) on 127.0.0.1:$PORT"
# The peer ends by itself a little after the graph, should this script be killed hard.
"$BIN/jnetpeer" --bind 127.0.0.1 --port "$PORT" --channels 1 --echo --for "$((SECONDS_TO_RUN + 5))" &
PEER_PID=$!

echo "== running examples/demo.json for $SECONDS_TO_RUN s"
cd "$RUN_DIR"
sed "s/\"port\": *4700/\"port\": $PORT/" "$ROOT/examples/demo.json" > demo.json
"$BIN/jhost" run demo.json --for "$SECONDS_TO_RUN" --debug "$RUN_DIR/debug.log"
echo "== the tracker module's trace (debug channel):"
head -n 8 "$RUN_DIR/debug.log"
echo "== done"
