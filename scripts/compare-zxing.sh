#!/usr/bin/env bash
# Measuring stick: renders a set of test images with kxrender, decodes them
# with kxdecode and, when installed (Debian package zxing-cpp-tools), with
# ZXingReader, and prints how many images each read correctly and the ratio
# of their whole-process times (wall clock and CPU time, the least of three
# runs each: the CPU time holds on a loaded machine). A measurement only; it
# never fails on a low count.
# Usage: scripts/compare-zxing.sh [BUILD_DIR] [--keep DIR]
set -uo pipefail
build=build/release
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
render="$build/host/tools/kxrender"
decode="$build/host/tools/kxdecode"
for tool in "$render" "$decode"; do
  [ -x "$tool" ] || { echo "compare: $tool is missing; build first (make release)" >&2; exit 2; }
done
if [ -n "$keep" ]; then
  mkdir -p "$keep" && out=$keep
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi

# zint type | data | base options | text a reader gives (default: the data;
# Codabar's start and stop characters are not part of the data read)
symbols=(
  "CODE128|KX4270 compare 01|--module 3"
  "EANX|590123412345|--module 3"
  "CODE39|KX-4270-39|--module 2.5"
  "CODE93|KX 4270 93|--module 3"
  "CODABAR|A123456789B|--module 3|123456789"
  "QRCODE|KX4270 compare QR|--module 4"
  "DATAMATRIX|KX4270 compare DM|--module 5 --zint=--square"
  "PDF417|KX4270 compare PDF|--module 2"
  "AZTEC|KX4270 compare AZ|--module 4"
)
# variant name | extra options
variants=(
  "clean|"
  "rot30-blur|--angle 30 --blur 1 --noise 3"
  "rot170|--angle 170"
  "tilt|--tilt 30,15 --illumination 0.4 --noise 4"
  "lowcontrast|--dark 110 --light 170 --blur 0.8 --noise 5"
  "small|--module 1.6 --blur 0.5"
  "inverted|--invert"
  "cylinder|--cylinder 400 --blur 0.7"
  "noisy-2px|--module 2 --noise 15 --angle 10"
  "noisy-3px|--module 3 --noise 20 --angle 200"
  "noisy-4px|--module 4 --noise 10 --blur 0.6 --angle 45"
)

manifest="$out/manifest.txt"
: >"$manifest"
n=0
for s in "${symbols[@]}"; do
  IFS='|' read -r type data base expect <<<"$s"
  expect=${expect:-$data}
  for v in "${variants[@]}"; do
    IFS='|' read -r vname vopts <<<"$v"
    file="$out/$(echo "$type" | tr 'A-Z' 'a-z')-$vname.png"
    # shellcheck disable=SC2086
    if "$render" -b "$type" -d "$data" $base $vopts --seed $((n + 1)) -o "$file" >/dev/null 2>&1; then
      printf '%s\t%s\n' "$file" "$expect" >>"$manifest"
      n=$((n + 1))
    fi
  done
done
echo "rendered $n images into $out"

# run_timed OUT ERR COMMAND...: runs the command three times and prints the
# least wall-clock and the least CPU time (user + system) in milliseconds.
run_timed() {
  local out=$1 err=$2 best_wall="" best_cpu="" t wall cpu
  shift 2
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >"$out" 2>"$err"; } 2>&1 )
    wall=$(awk '{ printf "%d", $1 * 1000 }' <<<"$t")
    cpu=$(awk '{ printf "%d", ($2 + $3) * 1000 }' <<<"$t")
    if [ -z "$best_wall" ] || [ "$wall" -lt "$best_wall" ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$cpu" -lt "$best_cpu" ]; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

# count_reads OUTPUT_FILE: images whose expected text appears on a line that names them.
count_reads() {
  local outputs=$1 hits=0 file data
  while IFS=$'\t' read -r file data; do
    if grep -F -- "$file" "$outputs" | grep -qF -- "$data"; then
      hits=$((hits + 1))
    fi
  done <"$manifest"
  echo "$hits"
}

files=()
while IFS=$'\t' read -r file _; do files+=("$file"); done <"$manifest"

read -r kx_wall kx_cpu < <(run_timed "$out/kxdecode.txt" "$out/kxdecode.err" "$decode" --all "${files[@]}")
kx_reads=$(count_reads "$out/kxdecode.txt")
printf '%-12s %4d / %d read  %7d ms  %7d ms CPU\n' kxdecode "$kx_reads" "$n" "$kx_wall" "$kx_cpu"

if command -v ZXingReader >/dev/null 2>&1; then
  read -r zx_wall zx_cpu < <(run_timed "$out/zxing.txt" "$out/zxing.err" ZXingReader -1 "${files[@]}")
  zx_reads=$(count_reads "$out/zxing.txt")
  printf '%-12s %4d / %d read  %7d ms  %7d ms CPU\n' ZXingReader "$zx_reads" "$n" "$zx_wall" "$zx_cpu"
  if [ "$zx_wall" -gt 0 ] && [ "$zx_cpu" -gt 0 ]; then
    awk -v a="$kx_wall" -v b="$zx_wall" -v c="$kx_cpu" -v d="$zx_cpu" \
      'BEGIN { printf "time ratio kxdecode / ZXingReader: %.2f wall clock, %.2f CPU\n", a / b, c / d }'
  fi
else
  echo "ZXingReader not installed (Debian package zxing-cpp-tools): comparison skipped"
fi
exit 0
