#!/usr/bin/env bash
# The peak memory of the whole job against the samples it holds: writes the example at a size (default
# 2048x2048x100, 1.68 GB of samples over both stacks), runs its script (load both stacks, LCF scan of
# every pixel, saving the maps) with the release Quillomark offscreen under /usr/bin/time, and prints
# the peak resident size, the samples and their ratio.
#
#   tools/wholejobmemory.sh [WIDTHxHEIGHTxIMAGES]
#
# BUILD names the build tree holding Quillomark and tools/make-example (default build/release). The
# dataset goes into a temporary folder (TMPDIR), removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
size=${1:-2048x2048x100}
IFS=x read -r w h n <<<"$size"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example" --size "$size" "$work/example" >/dev/null
cp "$work/example/example.bat" "$work/run.bat"
echo quit >>"$work/run.bat"
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$work/time.txt" \
  "$build/Quillomark" -e -c "$work/none.cfg" -b "$work/run.bat" -x >"$work/log.txt" 2>&1
peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
samples=$((2 * w * h * n * 2))
awk -v p="$peak_kb" -v s="$samples" -v t="$wall" 'BEGIN {
  printf "whole job %s: peak %.2f GB for %.2f GB of samples (%.2fx)\n", t, p * 1024 / 1e9, s / 1e9, p * 1024 / s }'
