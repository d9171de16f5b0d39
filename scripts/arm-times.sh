#!/usr/bin/env bash
# Times the 32-bit ARM tests under qemu-arm and rewrites scripts/arm-skip.txt
# from the measured times:
#   - a listed test that passes in under SHORT seconds (10) comes off the list;
#   - an unlisted test that runs over LONG seconds (60) goes on it;
#   - a listed test between the two stays, and so does one that fails (it is
#     printed, to be looked at: the list must not hide a fault for long);
#   - a listed name that names no test of the ARM build comes off.
# A test's time is the processor time (user + system) of its qemu-arm
# process, taken by a qemu-arm wrapper put first on PATH: unlike the wall
# time it does not grow when the machine is busy with other work. Each test
# runs once under a limit of processor time (ulimit -t) one second over its
# bound: SHORT for the listed tests (only whether they end in time matters),
# LONG for the others; a test stopped by the limit counts as over its bound,
# so the run costs about listed x SHORT + the rest's own time in processor
# seconds. CTest's wall-clock timeout (ten times the bound) only guards
# against a test that hangs without using the processor.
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

# qemu-arm wrapper: CTest starts the tests as "qemu-arm -L ... test_x
# --gtest_filter=NAME ..." (the bare name, found on PATH); the wrapper
# writes NAME's processor seconds to $out/cpu/NAME ('/' written as '_').
mkdir -p "$out/bin" "$out/cpu"
real_qemu=$(command -v qemu-arm)
cat >"$out/bin/qemu-arm" <<EOF
#!/bin/sh
name=
for a in "\$@"; do
  case "\$a" in --gtest_filter=*) name=\${a#--gtest_filter=} ;; esac
done
[ -n "\$name" ] && [ -x /usr/bin/time ] || exec "$real_qemu" "\$@"
[ -z "\${KX_ARM_CPU_LIMIT:-}" ] || ulimit -t "\$KX_ARM_CPU_LIMIT"
exec /usr/bin/time -f "%U %S" -o "$out/cpu/\$(printf %s "\$name" | tr / _)" "$real_qemu" "\$@"
EOF
chmod +x "$out/bin/qemu-arm"
(cd build/arm && ctest -N) | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p' | sort -u >"$all"
sed 's/#.*//; s/[[:space:]]*$//' "$list" | grep -v '^$' | sort -u >"$listed"
echo "$(wc -l <"$all") tests in build/arm, $(wc -l <"$listed") listed"

# Runs the tests whose names match (-R) or do not match (-E) the names in
# file $2, with timeout $3; appends "name status seconds" lines to $out/times.
run_group() {
  local how=$1 names=$2 timeout=$3 regex
  regex=$(sed 's/[].*+?()|^$[\\]/\\&/g' "$names" | paste -sd'|')
  # CTest prints "  n/m Test  #k: Name ......   Passed    3.21 sec" (a
  # parameterised test's name may hold spaces); a stopped test shows
  # "***Timeout" and the time it was given. Fields go out tab-separated.
  (cd build/arm && PATH="$out/bin:$PATH" KX_ARM_CPU_LIMIT=$((timeout + 1)) \
    ctest -j "$jobs" --timeout $((10 * timeout)) "$how" "^($regex)\$" 2>&1 || true) |
    tee -a "$out/ctest.log" |
    awk '/Test +#[0-9]+: / && / sec$/ {
      line = $0; sub(/^.*Test +#[0-9]+: /, "", line)
      time = $(NF - 1); sub(/ +[0-9.]+ sec$/, "", line)
      if (match(line, / [.]*[*]*[A-Z][A-Za-z]*( [A-Za-z]+)?(:.*)?$/)) {
        name = substr(line, 1, RSTART - 1); st = substr(line, RSTART)
      } else { name = line; st = "unknown" }
      sub(/[ .]+$/, "", name); gsub(/[.*]/, "", st); gsub(/^ +| +$/, "", st); sub(/:.*/, "", st); gsub(/ /, "_", st)
      print name "\t" st "\t" time }' >>"$out/times"
}

comm -12 "$all" "$listed" >"$out/listed"
comm -23 "$all" "$listed" >"$out/unlisted"
start=$SECONDS
: >"$out/times"
[ ! -s "$out/listed" ] || run_group -R "$out/listed" "$short"
run_group -E "$out/listed" "$long"
echo "timed in $((SECONDS - start)) s with $jobs jobs"

# name -> status, seconds (processor seconds where the wrapper wrote them,
# else CTest's wall time)
declare -A status secs
while IFS=$'\t' read -r name st s; do
  status[$name]=$st
  secs[$name]=$s
  f="$out/cpu/${name//\//_}"
  if [ "$st" != Timeout ] && [ -s "$f" ]; then
    cpu=$(awk 'NF == 2 && $1 ~ /^[0-9.]+$/ { printf "%.2f\n", $1 + $2 }' "$f" | tail -1)
    [ -z "$cpu" ] || secs[$name]=$cpu
    # Stopped by the processor-time limit (SIGXCPU, or SIGKILL past it).
    if grep -q "terminated by signal \(24\|9\)" "$f"; then
      status[$name]=Timeout
    fi
  fi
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
# Written by scripts/arm-times.sh from the processor time of each test under
# qemu-arm (soft float, $jobs tests at a time on the development machine): a
# test goes on the list when it takes over $long s and comes off when it
# takes under $short s. Each line keeps its measured time; "> N s" means the
# run was stopped after N s of processor time.
EOF
  printf '%s\n' "${keep[@]}" | sort -t'#' -k1,1
} >"$list.new"
mv "$list.new" "$list"
echo "wrote $list"
