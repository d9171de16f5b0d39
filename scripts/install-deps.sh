#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need,
# only when one of them is missing; picocom, the terminal program of the
# README's examples (which a test runs), is one of them. With --optional it
# also installs the optional tools: zxing-cpp-tools (ZXingReader, the
# measuring stick of scripts/compare-zxing.sh, which skips it when absent)
# and minicom (another terminal program for kxreader's host port).
set -euo pipefail
optional=()
if [ "${1:-}" = "--optional" ]; then
  optional=(zxing-cpp-tools minicom)
fi
pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libpng-dev libdeflate-dev libjpeg62-turbo-dev zint nlohmann-json3-dev
      libmozjs-102-dev libtomcrypt-dev libtommath-dev python3 python3-serial
      python3-pil picocom imagemagick fonts-dejavu-core xkb-data x11proto-dev)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for p in "${optional[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    echo "installing optional: $p"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$p" ||
      echo "optional package $p not installed; continuing" >&2
  fi
done
