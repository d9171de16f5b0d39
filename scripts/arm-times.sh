#!/usr/bin/env bash
# Times the 32-bit ARM tests under qemu-arm and rewrites scripts/arm-skip.txt
# from the measured times:
#   - a listed test that passes in under SHORT seconds (10) comes off the list;
#   - an unlisted test that runs over LONG seconds (60) goes on it;
#   - a listed test between the two stays, and so does one that fails (it is
#     printed, to be looked at: the list must not hide a fault for long);
#   - a listed name that names no test of the ARM build comes off.
# Each test runs once with CTest's timeout: SHORT for the listed tests (only
# whether they end in time matters), LONG for the others, so the run takes
# about (listed x SHORT + the rest's own time) / JOBS at most.
# Every entry keeps its measured time as a comment ("> 60 s" when it was
# stopped). The full table goes to build/arm/arm-times.txt.
# Usage: scripts/arm-times.sh [--dry-run]   (JOBS, SHORT, LONG from the
# environment; builds build/arm first with scripts/arm.sh build)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
short=${SHORT:-10}
long=${LONG:-60}
dry=0
[ "${1:-}" = --dry-run ] && dry=1
list=scripts/arm-skip.txt

scripts/arm.sh build

# Every test of the ARM build, and the listed names (comments and blanks off).
all=$(mktemp)
listed=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$all" "$listed" "$out"' EXIT
(cd build/arm && ctest -N) | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p' | sort -u >"$all"
sed 's/#.*//; s/[[:space:]]*$//' "$list" | grep -v '^$' | sort -u >"$listed"
echo "$(wc -l <"$all") tests in build/arm, $(wc -l <"$listed") listed"

# Runs the tests whose names match (-R) or do not match (-E) the names in
# file $2, with timeout $3; appends "name status seconds" lines to $out/times.
run_group() {
  local how=$1 names=$2 timeout=$3 regex
  regex=$(sed 's/[].*+?()|^$[\\]/\\&/g' "$names" | paste -sd'|')
  # CTest prints "  n/m Test  #k: Name ......   Passed    3.21 sec"; a
  # stopped test shows "***Timeout" and the time it was given.
  (cd build/arm && ctest -j "$jobs" --timeout "$timeout" "$how" "^($regex)\$" 2>&1 || true) |
    tee -a "$out/ctest.log" |
    awk '/Test +#[0-9]+: / && / sec$/ {
      line = $0; sub(/^.*Test +#[0-9]+: /, "", line)
      name = line; sub(/ .*/, "", name)
      st = line; sub(/^[^ ]+ [.]*/, "", st); sub(/ +[0-9.]+ sec$/, "", st)
      gsub(/[*]/, "", st); gsub(/^ +| +$/, "", st); gsub(/ /, "_", st)
      print name, st, $(NF - 1) }' >>"$out/times"
}

comm -12 "$all" "$listed" >"$out/listed"
comm -23 "$all" "$listed" >"$out/unlisted"
start=$SECONDS
: >"$out/times"
[ ! -s "$out/listed" ] || run_group -R "$out/listed" "$short"
run_group -E "$out/listed" "$long"
echo "timed in $((SECONDS - start)) s with $jobs jobs"

# name -> status, seconds
declare -A status secs
while read -r name st s; do
  status[$name]=$st
  secs[$name]=$s
done <"$out/times"

keep=()
{
  printf '%-70s %-10s %s\n' TEST STATUS SECONDS
  while read -r name; do
    printf '%-70s %-10s %s\n' "$name" "${status[$name]:-not_run}" "${secs[$name]:-}"
  done <"$all"
} >build/arm/arm-times.txt

added=0 removed=0 failing=()
while read -r name; do
  st=${status[$name]:-not_run}
  s=${secs[$name]:-0}
  on=0
  grep -qxF "$name" "$listed" && on=1
  case "$st" in
  Passed) ;;
  Timeout) ;;
  *) failing+=("$name ($st)") ;;
  esac
  if [ $on = 1 ]; then
    if [ "$st" = Passed ] && awk -v s="$s" -v l="$short" 'BEGIN { exit !(s < l) }'; then
      removed=$((removed + 1))
      continue
    fi
    if [ "$st" = Timeout ]; then keep+=("$name # > $short s"); else keep+=("$name # $s s"); fi
  else
    if [ "$st" = Timeout ] || awk -v s="$s" -v l="$long" 'BEGIN { exit !(s > l) }'; then
      added=$((added + 1))
      if [ "$st" = Timeout ]; then keep+=("$name # > $long s"); else keep+=("$name # $s s"); fi
    fi
  fi
done <"$all"
stale=$(comm -13 "$all" "$listed")
[ -z "$stale" ] || { echo "listed but no such test (removed):"; echo "$stale" | sed 's/^/  /'; }
if [ ${#failing[@]} -gt 0 ]; then
  echo "FAILED under qemu-arm (kept as they were):"
  printf '  %s\n' "${failing[@]}"
fi
echo "off the list: $removed, on the list: $added, listed now: ${#keep[@]}"

if [ $dry = 1 ]; then
  printf '%s\n' "${keep[@]}"
  exit 0
fi
{
  cat <<EOF
# Tests that scripts/arm.sh leaves out of the qemu-arm run in CI (ARM_ALL=1
# runs them too). One CTest name per line; '#' starts a comment.
#
# Written by scripts/arm-times.sh from times measured under qemu-arm (soft
# float, $jobs tests at a time on the shared development machine): a test
# goes on the list when it runs over $long s and comes off when it runs in
# under $short s. Each line keeps its measured time; "> N s" means the run was
# stopped at N s.
EOF
  printf '%s\n' "${keep[@]}" | sort -t'#' -k1,1
} >"$list.new"
mv "$list.new" "$list"
echo "wrote $list"
