#!/bin/sh
# Installs the 32-bit Windows cross toolchain and wine from Debian, only what is missing. Safe to
# run again. wine32 is an i386 package, so the i386 architecture is added first.
set -eu
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

PACKAGES="g++-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386 googletest cmake ninja-build python3"
is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup-win32: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=""
for p in $PACKAGES; do
  is_installed "$p" || missing="$missing $p"
done
if [ -n "$missing" ] || [ -n "${need_update:-}" ]; then
  echo "setup-win32: installing$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing \
    >/dev/null
fi
