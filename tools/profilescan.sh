#!/usr/bin/env bash
# Profiles the scan stage of bench_job's whole job alone (load and save left out) with perf, from
# Debian's linux-perf package: records OUT (default /tmp/scan.perf.data) and prints the functions that
# took the most time. The benchmark, default BM_WholeJob/1 (one fit thread), can be named.
#
#   tools/profilescan.sh [OUT] [BENCHMARK]
#
# BUILD names the build tree holding bench/bench_job (default build/release). SIZE, when set, is the job's
# size (WIDTHxHEIGHTxIMAGES; default 512x512x100). A job the benchmark could not run ends the script with
# status 1 and the benchmark's line on it. perf report -i OUT --sort sym gives the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
out=${1:-/tmp/scan.perf.data}
filter=${2:-BM_WholeJob/1}
command -v perf >/dev/null || "$root/tools/install-deps.sh" linux-perf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/ctl" "$work/ack"
# Recording starts off (-D -1); the benchmark turns it on for each scan.
QMK_JOB_SIZE=${SIZE:-} QMK_PERF_CONTROL="$work/ctl,$work/ack" \
  perf record -F 4000 --control="fifo:$work/ctl,$work/ack" -D -1 \
  -o "$out" "$build/bench/bench_job" --benchmark_filter="$filter" | tee "$work/bench.txt"
# A job that failed leaves the benchmark's status 0: its line says why, and a profile of it is no use.
if grep -q "ERROR OCCURRED" "$work/bench.txt"; then
  echo "profilescan: the benchmark did not run the job: $(grep -o "ERROR OCCURRED.*" "$work/bench.txt")" >&2
  exit 1
fi
# Through a file: a pipe that head closes early would end the script with perf's SIGPIPE.
perf report -i "$out" --no-children --sort sym -g none -q 2>/dev/null >"$work/report.txt"
awk 'NF && ++n <= 40' "$work/report.txt"
