#!/usr/bin/env bash
# Measuring stick: renders a set of test images with kxrender (symbols under
# several conditions, and cluttered scenes without a symbol and with a small
# QR Code in a corner), decodes them with kxdecode --all and, when installed
# (Debian package zxing-cpp-tools), with ZXingReader, one process per image,
# the two run in turn on each image (the least of three runs each), and
# prints how many images each read correctly, how many scenes either misread,
# the sum, median and slowest of the per-image times (wall clock and CPU
# time: the CPU time holds on a loaded machine) and their ratio. With --keep
# DIR the images stay in DIR, and DIR/times.tsv holds each image's times and
# reads per tool, the images costing kxdecode most first. A measurement
# only; it never fails on a low count.
# Usage: scripts/compare-zxing.sh [BUILD_DIR] [--keep DIR] [--runs N]
set -uo pipefail
build=build/release
keep=""
runs=3
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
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
# Cluttered scenes: kind | size | scene angle. Each without a symbol (nothing
# to read: any text read is a misread) and with a QR Code in a corner.
scenes=(
  "dots|480x480|0" "dots|480x480|20" "dots|1280x960|0" "dots|1280x960|20"
  "halftone|640x480|0" "text|640x480|0" "fabric|640x480|0" "wood|640x480|0"
)
for sc in "${scenes[@]}"; do
  IFS='|' read -r kind size angle <<<"$sc"
  h=${size#*x}
  base="$out/scene-$kind-$size-$angle"
  if "$render" --scene "$kind" --size "$size" --scene-angle "$angle" --seed $((n + 1)) \
    -o "$base.png" >/dev/null 2>&1; then
    printf '%s\t%s\n' "$base.png" "" >>"$manifest"
    n=$((n + 1))
  fi
  data="KX4270 corner $kind"
  if "$render" --scene "$kind" --size "$size" --scene-angle "$angle" --seed $((n + 1)) \
    -b QRCODE -d "$data" --module 3 --quiet 3 --centre "60,$((h - 60))" \
    -o "$base-qr.png" >/dev/null 2>&1; then
    printf '%s\t%s\n' "$base-qr.png" "$data" >>"$manifest"
    n=$((n + 1))
  fi
done
echo "rendered $n images into $out"

zxing=""
if command -v ZXingReader >/dev/null 2>&1; then
  zxing=ZXingReader
else
  echo "ZXingReader not installed (Debian package zxing-cpp-tools): kxdecode alone"
fi

# Per image and tool: the least wall-clock and CPU time of the runs, and
# whether the expected text was read (or, on a scene without a symbol,
# anything was).
python3 - "$manifest" "$runs" "$decode" "$zxing" "$keep" <<'PY'
import os, resource, statistics, subprocess, sys, time

manifest, runs, decode, zxing, keep = (sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4],
                                       sys.argv[5])
tools = [("kxdecode", [decode, "--all"])]
if zxing:
    tools.append(("ZXingReader", [zxing, "-1"]))
images = [line.rstrip("\n").split("\t") for line in open(manifest) if line.strip()]

def run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall * 1000, cpu * 1000, p.stdout.decode("utf-8", "replace")

stats = {name: {"wall": [], "cpu": [], "reads": 0, "misreads": 0, "slow": ("", 0)}
         for name, _ in tools}
rows = []  # per image: name, then per tool wall ms, CPU ms, read
for path, expect in images:
    best = {name: [None, None, ""] for name, _ in tools}
    for _ in range(runs):
        for name, cmd in tools:  # the tools in turn: paired runs
            wall, cpu, text = run(cmd + [path])
            b = best[name]
            b[0] = wall if b[0] is None else min(b[0], wall)
            b[1] = cpu if b[1] is None else min(b[1], cpu)
            b[2] = text
    row = [os.path.basename(path)]
    for name, _ in tools:
        wall, cpu, text = best[name]
        s = stats[name]
        s["wall"].append(wall)
        s["cpu"].append(cpu)
        if wall > s["slow"][1]:
            s["slow"] = (os.path.basename(path), wall)
        # kxdecode prints "FILE: Symbology: text"; ZXingReader
        # 'FILE Symbology "text"' or 'FILE None'.
        read = [l for l in text.splitlines() if l.strip() and not l.rstrip().endswith(" None")]
        if expect:
            good = any(expect in l for l in read)
            s["reads"] += good
            s["misreads"] += any(expect not in l for l in read)
        else:
            good = not read
            s["misreads"] += bool(read)
        row += [f"{wall:.1f}", f"{cpu:.1f}", "yes" if good else "no"]
    rows.append(row)

if keep:
    with open(os.path.join(keep, "times.tsv"), "w") as f:
        f.write("image\t" + "\t".join(f"{n} wall ms\t{n} CPU ms\t{n} right"
                                      for n, _ in tools) + "\n")
        for row in sorted(rows, key=lambda r: -float(r[1])):
            f.write("\t".join(row) + "\n")

symbols = sum(1 for _, e in images if e)
print(f"{len(images)} images, {symbols} with a symbol; per image the least of {runs} runs")
for name, _ in tools:
    s = stats[name]
    print(f"{name:<12} {s['reads']:4d} / {symbols} read, {s['misreads']} misread; "
          f"total {sum(s['wall']):8.0f} ms ({sum(s['cpu']):8.0f} ms CPU), "
          f"median {statistics.median(s['wall']):6.1f} ms, "
          f"slowest {s['slow'][1]:7.1f} ms ({s['slow'][0]})")
if len(tools) == 2:
    a, b = stats["kxdecode"], stats["ZXingReader"]
    if sum(b["wall"]) > 0 and sum(b["cpu"]) > 0:
        print(f"time ratio kxdecode / ZXingReader: {sum(a['wall']) / sum(b['wall']):.2f} wall clock, "
              f"{sum(a['cpu']) / sum(b['cpu']):.2f} CPU")
PY
exit 0
