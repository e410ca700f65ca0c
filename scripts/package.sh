#!/bin/sh
# Makes the Debian package from the default build (cpack -G DEB) and checks it as a user gets it:
# its control fields, its files, and the programs unpacked into a throw-away root: jhost lists
# its plug-ins from there, and the demo graph runs against the unpacked jnetpeer.
#   scripts/package.sh        (after the default preset is built; scripts/test.sh calls it)
set -eu
cd "$(dirname "$0")/.."
ROOT_DIR="$(pwd)"
BUILD="$ROOT_DIR/build/default"
# 0: the peer picks a free port (a fixed one may be taken on a shared or busy machine).
PORT="${JNETPEER_PORT:-0}"

fail() {
  echo "package: $*" >&2
  exit 1
}

rm -f "$BUILD"/jhost_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB="$(ls "$BUILD"/jhost_*.deb)"
echo "== package: $DEB"

# The libraries the programs and plug-ins link arrive as the packages that hold them.
depends="$(dpkg-deb -f "$DEB" Depends)"
echo "Depends: $depends"
for needed in libc6 libstdc++6 libgcc-s1 libcairo2 liblo7; do
  echo "$depends" | tr ',' '\n' | awk '{print $1}' | grep -qxF "$needed" || fail "Depends lacks $needed"
done
# docs/install.md tells a user every package the .deb pulls in.
for package in $(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | sort -u); do
  grep -qF "$package" docs/install.md || fail "docs/install.md does not name $package, which the package depends on"
done

contents="$(dpkg-deb -c "$DEB" | awk '{print $6}')"
for path in ./usr/bin/jhost ./usr/bin/jnetpeer ./usr/bin/jsimtracker ./usr/lib/jhost/libjhost.so \
    ./usr/lib/jhost/plugins/libJTrackerObj.so ./usr/lib/jhost/plugins/libJNetClientObj.so \
    ./usr/include/jhost/JAddObj.h ./usr/lib/cmake/jhost/jhostConfig.cmake \
    ./usr/share/doc/jhost/examples/demo.json ./usr/share/doc/jhost/examples/plugin-template/CMakeLists.txt \
    ./usr/lib/jhost/jhost-contract; do
  echo "$contents" | grep -qx "$path" || fail "$path is not in the package"
done
if echo "$contents" | grep -E "Runtime\.h|JContentJson\.h|/platform/|_tests$|_bench$"; then
  fail "the package holds files of the build that are not for users (above)"
fi
# The documents and examples it ships are files of the tree: nothing a run left beside them.
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  tracked="$(git ls-files README.md docs examples)"
  untracked="$(echo "$contents" | sed -n 's|^\./usr/share/doc/jhost/||p' | grep -v -e '/$' -e '^$' -e '^copyright$' |
    sed 's|^examples/|examples/|; t; s|^README.md$|README.md|; t; s|^|docs/|' | grep -vxF "$tracked" || true)"
  [ -z "$untracked" ] || fail "the package holds files git does not track: $untracked"
fi

# apt checks that the dependencies resolve; the files are unpacked into an empty root as dpkg
# unpacks them, and run from there.
apt-get install --simulate -qq --no-install-recommends "$DEB" >/dev/null || fail "apt cannot resolve the dependencies"
WORK="$(mktemp -d)"
PEER_PID=""
cleanup() {
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
BIN="$ROOT/usr/bin"

echo "== installed: jhost classes"
env -u JHOST_PLUGIN_PATH "$BIN/jhost" classes >"$WORK/classes.txt"
for class in JTrackerObj JNetClientObj JSimTrackerObj JPrinterObj JToggleObj; do
  grep -qx "$class" "$WORK/classes.txt" || fail "the installed jhost does not list $class"
done
grep -x 'J[A-Za-z]*' "$WORK/classes.txt" | tr '\n' ' '
echo

echo "== installed: the demo graph against jnetpeer (echo) on 127.0.0.1"
"$BIN/jnetpeer" --bind 127.0.0.1 --port "$PORT" --channels 1 --echo --quiet --for 30 >"$WORK/peer.txt" 2>&1 &
PEER_PID=$!
# The port it listens on comes in its first line; the demo connects there once it is told.
listening=""
tries=0
while [ -z "$listening" ] && [ "$tries" -lt 200 ]; do
  listening="$(sed -n 's/^jnetpeer: listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$WORK/peer.txt")"
  if [ -z "$listening" ]; then
    kill -0 "$PEER_PID" 2>/dev/null || { cat "$WORK/peer.txt"; fail "jnetpeer ended before it listened"; }
    sleep 0.1
    tries=$((tries + 1))
  fi
done
[ -n "$listening" ] || { cat "$WORK/peer.txt"; fail "jnetpeer did not say its port within 20 s"; }
echo "   port $listening"
cp -r "$ROOT/usr/share/doc/jhost/examples" "$WORK/examples"
sed -i "s/\"port\": *4700/\"port\": $listening/" "$WORK/examples/demo.json"
grep -q "\"port\": *$listening" "$WORK/examples/demo.json" || fail "the demo graph names no port 4700 to replace"
shown() { cat "$WORK/demo.txt" "$WORK/demo.err" "$WORK/peer.txt"; }
(cd "$WORK/examples" && env -u JHOST_PLUGIN_PATH "$BIN/jhost" run demo.json --for 3 >"$WORK/demo.txt" 2>"$WORK/demo.err") \
  || { shown; fail "the demo failed"; }
grep -q "^decoded records int-0 " "$WORK/demo.txt" || { shown; fail "the demo decoded no record"; }
grep -q "^from peer echoes bytes-0 " "$WORK/demo.txt" || { shown; fail "no block came back from the peer"; }
head -n 4 "$WORK/demo.txt"
echo "== package passed: $(basename "$DEB")"
