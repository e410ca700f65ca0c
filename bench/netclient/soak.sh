#!/bin/sh
# A soak of the demo graph at the simulated tracker's highest rate (four stations at 10,000
# cycles a second: 40,000 data blocks a second through the socket client) against jnetpeer
# --echo, which is stopped and started again RESTARTS times on the same port. Prints what each
# peer run received and echoed (so whether the module came back after every restart), and
# jhost's resident memory over the run.
#   bench/netclient/soak.sh [SECONDS] [RESTARTS] [RATE]
#   (default 600 s, 10 restarts, 10000 cycles/s, the simulated tracker's highest; build/default)
set -eu
cd "$(dirname "$0")/../.."
ROOT="$(pwd)"
SECONDS_TO_RUN="${1:-600}"
RESTARTS="${2:-10}"
RATE="${3:-10000}"
PORT="${JNETPEER_PORT:-4791}"
BIN="$ROOT/build/default/bin"
[ -x "$BIN/jhost" ] && [ -x "$BIN/jnetpeer" ] || { echo "soak: build the default preset first"; exit 1; }

RUN_DIR="$(mktemp -d)"
PEER_PID=""
HOST_PID=""
cleanup() {
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null || true
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT INT TERM
cp "$ROOT/examples/polhemus.profile" "$RUN_DIR/"
# The peer is started again and again: a copy of it, so that a rebuild meanwhile cannot change it.
cp "$BIN/jnetpeer" "$RUN_DIR/jnetpeer"
sed -e "s/\"stations\": *2, *\"rate\": *2/\"stations\": 4, \"rate\": $RATE/" \
    -e 's/"numberSensors": *2/"numberSensors": 4/' \
    -e "s/\"port\": *4700/\"port\": $PORT/" "$ROOT/examples/demo.json" > "$RUN_DIR/soak.json"
grep -q "\"rate\": $RATE" "$RUN_DIR/soak.json" || { echo "soak: the demo graph has changed; adapt this script"; exit 1; }

start_peer() {
  "$RUN_DIR/jnetpeer" --bind 127.0.0.1 --port "$PORT" --channels 1 --echo --quiet 2>"$RUN_DIR/peer-$1.log" &
  PEER_PID=$!
}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

start_peer 0
cd "$RUN_DIR"
"$BIN/jhost" run soak.json --for "$SECONDS_TO_RUN" >/dev/null 2>"$RUN_DIR/jhost.log" &
HOST_PID=$!
START=$(date +%s)
INTERVAL=$((SECONDS_TO_RUN / (RESTARTS + 1)))
echo "soak: $SECONDS_TO_RUN s at $RATE cycles/s of four stations, jnetpeer restarted every $INTERVAL s ($RESTARTS times), port $PORT"
echo "time_s rss_kb" > "$RUN_DIR/rss.txt"
run=0
next_restart=$((START + INTERVAL))
while kill -0 "$HOST_PID" 2>/dev/null; do
  now=$(date +%s)
  echo "$((now - START)) $(rss_kb "$HOST_PID")" >> "$RUN_DIR/rss.txt"
  if [ "$run" -lt "$RESTARTS" ] && [ "$now" -ge "$next_restart" ]; then
    kill -TERM "$PEER_PID"; wait "$PEER_PID" || true
    run=$((run + 1))
    start_peer "$run"
    next_restart=$((next_restart + INTERVAL))
  fi
  sleep 5
done
wait "$HOST_PID" && host_status=0 || host_status=$?
kill -TERM "$PEER_PID" 2>/dev/null; wait "$PEER_PID" || true
PEER_PID=""
HOST_PID=""

echo "== each peer run (the module must connect to every one and carry data both ways)"
i=0
while [ "$i" -le "$run" ]; do
  printf 'peer run %2d: %s\n' "$i" "$(grep 'received from' "$RUN_DIR/peer-$i.log" | sed 's/^jnetpeer: //')"
  i=$((i + 1))
done
echo "== jhost resident memory (kB): first, after 60 s, highest, last"
awk 'NR > 1 { if (first == "") first = $2; if ($1 >= 60 && at60 == "") at60 = $2; if ($2 > most) most = $2; last = $2 }
     END { print first, at60, most, last }' "$RUN_DIR/rss.txt"
echo "== jhost exit status $host_status; its last lines:"
tail -n 3 "$RUN_DIR/jhost.log"
