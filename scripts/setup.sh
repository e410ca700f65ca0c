#!/bin/sh
# Installs what the build needs from Debian, only what is missing. Safe to run again.
set -eu
PACKAGES="cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev \
nlohmann-json3-dev libcli11-dev libcairo2-dev fonts-dejavu-core libxml2-dev libcpp-httplib-dev chromium liblo-dev clang \
libclang-rt-14-dev dpkg-dev file"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
