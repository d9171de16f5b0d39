#!/usr/bin/env bash
# Renders a handful of sample symbols with zint and the test-image toolkit
# (kxrender) and decodes them with kxdecode, printing what was read.
# Usage: scripts/demo.sh [BUILD_DIR]   (default build/release)
set -uo pipefail
build=${1:-build/release}
render="$build/host/tools/kxrender"
decode="$build/host/tools/kxdecode"
for tool in "$render" "$decode"; do
  if [ ! -x "$tool" ]; then
    echo "demo: $tool is missing; build first (make release)" >&2
    exit 1
  fi
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# name | zint type | data | render options
samples=(
  "code128|CODE128|KX4270 demo 123|--module 3"
  "code128-rotated|CODE128|ROTATED-30|--module 3 --angle 30 --blur 0.8 --noise 4"
  "ean13|EANX|590123412345|--module 3"
  "code39|CODE39|KX-4270|--module 2.5"
  "qrcode|QRCODE|https://example.com/kx4270|--module 5"
  "qrcode-tilted|QRCODE|TILTED QR|--module 5 --tilt 25,10 --illumination 0.4"
  "datamatrix|DATAMATRIX|KX4270 DPM|--module 6 --zint=--square"
  "datamatrix-dots|DATAMATRIX|DOT PEEN 42|--module 8 --zint=--square --dots --jitter 0.1 --texture 20 --blur 1"
  "pdf417|PDF417|PDF417 sample|--module 2"
  "aztec|AZTEC|Aztec sample|--module 5"
)

echo "Rendering ${#samples[@]} sample symbols into $out"
for s in "${samples[@]}"; do
  IFS='|' read -r name type data opts <<<"$s"
  # shellcheck disable=SC2086
  if ! "$render" -b "$type" -d "$data" $opts -o "$out/$name.png" >/dev/null; then
    echo "demo: could not render $name" >&2
  fi
done

echo "Decoding with kxdecode --all:"
"$decode" --all "$out"/*.png
status=$?
case $status in
  0) echo "demo: done" ;;
  1) echo "demo: nothing decoded" ;;
  *) echo "demo: kxdecode reported errors (status $status)" ;;
esac
exit 0
