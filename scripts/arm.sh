#!/usr/bin/env bash
# The 32-bit ARM builds, each installing the Debian packages it lacks:
#   scripts/arm.sh target    the firmware image for the reader's chip
#                            (arm-none-eabi, build/target): decoder and
#                            firmware libraries, kx4270.elf, its section
#                            sizes and the heap left in 16 MB of RAM
#   scripts/arm.sh build     the decoder, toolkit, kxdecode and tests for
#                            32-bit ARM Linux user space (build/arm)
#   scripts/arm.sh test      build, then the tests under qemu-arm and the
#                            kxdecode comparison with the host build
#   scripts/arm.sh compare   only the kxdecode comparison (needs both builds)
# JOBS sets the parallelism; ARM_CTEST_ARGS adds arguments to CTest;
# ARM_ALL=1 also runs the tests of scripts/arm-skip.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Stack and heap figures of the image: the heap runs from `end` to 4 bytes
# below the supervisor stack, whose bottom with 16 MB of RAM is 0x50F7EF00.
target() {
  install_missing gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi
  if [ ! -f build/target/build.ninja ]; then
    cmake -S . -B build/target -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF
  fi
  cmake --build build/target -j "$jobs"
  local elf=build/target/target/image/kx4270.elf end
  arm-none-eabi-size -A -x "$elf" | grep -v '^\.debug'
  arm-none-eabi-size -B "$elf"
  end=$(arm-none-eabi-nm "$elf" | awk '$3 == "end" { print $1 }')
  printf 'heap in 16 MB of RAM: %d bytes (0x%08X to 0x50F7EEFC)\n' \
    $((0x50F7EEFC - 0x$end)) $((0x$end))
}

build() {
  install_missing g++-arm-linux-gnueabi qemu-user googletest zint
  if [ ! -f build/arm/build.ninja ]; then
    cmake -S . -B build/arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake \
      -DCMAKE_BUILD_TYPE=Release -DKX_IMAGE_CODECS=OFF -DKX_GTEST_FROM_SOURCE=ON \
      -DKX_BUILD_BENCH=OFF
  fi
  cmake --build build/arm -j "$jobs"
}

# kxdecode built for ARM under qemu-arm against the host's optimised build,
# on PGM renders of every symbology that reads: the output (file,
# symbology, AIM identifier, text, bytes, corners; not the time) must be
# the same line for line.
compare() {
  local host=build/release/host/tools arm=build/arm/host/tools
  for tool in "$host/kxrender" "$host/kxdecode" "$arm/kxdecode"; do
    [ -x "$tool" ] || { echo "compare: $tool is missing" >&2; exit 2; }
  done
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  # zint type | data | options
  local symbols=(
    "CODE128|KX4270 ARM 128|--module 2.5"
    "GS1_128|[01]09501101530003[10]AB12|--module 2.5"
    "EANX|590123412345|--module 2.5"
    "EANX|5901234123457+12345|--module 2.5"
    "EANX|9638507|--module 2.5"
    "UPCA|01234567890|--module 2.5"
    "UPCE|0123456|--module 2.5"
    "CODE39|KX-4270-39|--module 2.5"
    "CODE32|12345678|--module 2.5"
    "C25INTER|12345678|--module 2.5"
    "C25IND|123456|--module 2.5"
    "C25IATA|123456|--module 2.5"
    "CODABAR|A123456789B|--module 2.5"
    "MSI_PLESSEY|1234567|--module 2.5"
    "CODE93|KX 4270 93|--module 2.5"
    "CODE11|123-45|--module 2.5"
    "C25STANDARD|123456|--module 2.5"
    "C25LOGIC|1234|--module 2.5"
    "PLESSEY|0123456789ABCDEF|--module 2.5"
    "TELEPEN_NUM|1234|--module 2.5"
    "QRCODE|KX4270 ARM QR|--module 3"
    "QRCODE|KX4270 32-bit build, version 5 with more data|--module 3"
    "MICROQR|KX4270|--module 4"
    "DATAMATRIX|KX4270 ARM Data Matrix|--module 4"
    "DATAMATRIX|12345678|--module 4 --zint=--vers=25"
  )
  # variant | options
  local variants=(
    "clean|"
    "rot25-blur|--angle 25 --blur 0.8 --noise 4"
    "rot200-small|--angle 200 --module 1.8 --blur 0.5 --noise 2"
    "tilt-light|--tilt 25,10 --illumination 0.3 --noise 5 --blur 0.6"
  )
  local n=0 s v type data opts vname vopts
  for s in "${symbols[@]}"; do
    IFS='|' read -r type data opts <<<"$s"
    for v in "${variants[@]}"; do
      IFS='|' read -r vname vopts <<<"$v"
      n=$((n + 1))
      # shellcheck disable=SC2086
      "$host/kxrender" -b "$type" -d "$data" $opts $vopts --seed $n \
        -o "$out/$(printf '%02d' $n)-$(echo "$type" | tr 'A-Z' 'a-z')-$vname.pgm" >/dev/null
    done
  done
  # Every file is decoded on its own so that one run's state cannot hide another's.
  # No retry budget: it is measured in wall-clock time, and the emulator
  # runs many times slower than the host, so a budget would cut different
  # retries on the two sides.
  local f hostOut armOut
  for f in "$out"/*.pgm; do
    "$host/kxdecode" --all --json --retry-budget 0 "$f" >>"$out/host.json" || true
    qemu-arm -L /usr/arm-linux-gnueabi "$arm/kxdecode" --all --json --retry-budget 0 "$f" \
      >>"$out/arm.json" || true
  done
  hostOut=$(sed 's/,"ms":[0-9.]*}/}/' "$out/host.json")
  armOut=$(sed 's/,"ms":[0-9.]*}/}/' "$out/arm.json")
  local images symbols_read
  images=$(ls "$out"/*.pgm | wc -l)
  symbols_read=$(printf '%s\n' "$hostOut" | grep -c '"text"' || true)
  if [ "$hostOut" != "$armOut" ]; then
    echo "kxdecode: ARM and host outputs differ on $images renders:"
    diff <(printf '%s\n' "$hostOut") <(printf '%s\n' "$armOut") || true
    echo "0 passed, 1 failed"
    return 1
  fi
  echo "kxdecode: ARM (qemu-arm) and host outputs identical on $images renders ($symbols_read symbols read)"
  for f in "$out"/*.pgm; do
    grep -qF "\"$f\"" "$out/host.json" || echo "  nothing read (both): $(basename "$f")"
  done
}

# The tests listed in scripts/arm-skip.txt render many images; under the
# emulator, with soft float, each takes minutes. ARM_ALL=1 runs them too.
run_tests() {
  build
  local start=$SECONDS skip=()
  if [ "${ARM_ALL:-0}" != 1 ]; then
    local names
    names=$(sed 's/#.*//; s/[[:space:]]*$//' scripts/arm-skip.txt | grep -v '^$' | sed 's/[.]/[.]/g' | paste -sd'|')
    [ -z "$names" ] || skip=(-E "^($names)\$")
  fi
  # shellcheck disable=SC2086
  (cd build/arm && ctest --output-on-failure -j "$jobs" "${skip[@]}" ${ARM_CTEST_ARGS:-})
  echo "ARM tests under qemu-arm: $((SECONDS - start)) s"
  if [ ! -x build/release/host/tools/kxdecode ]; then
    make release
  fi
  start=$SECONDS
  compare
  echo "kxdecode comparison: $((SECONDS - start)) s"
}

case "${1:-}" in
  target) target ;;
  build) build ;;
  test) run_tests ;;
  compare) compare ;;
  *) sed -n '2,14p' "$0"; exit 2 ;;
esac
