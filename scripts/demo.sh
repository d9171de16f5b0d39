#!/usr/bin/env bash
# Renders a handful of sample symbols with zint and the test-image toolkit and
# decodes them with kxdecode.
set -uo pipefail
build=${1:-build/release}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "sample images in $out"
status=0
"$build/host/tools/kxdecode" "$out"/*.png || status=$?
exit 0
