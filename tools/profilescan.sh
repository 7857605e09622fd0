#!/usr/bin/env bash
# Profiles the scan stage of bench_job's whole job alone (load and save left out) with perf, from
# Debian's linux-perf package: records OUT (default /tmp/scan.perf.data) and prints the functions that
# took the most time. The benchmark, default BM_WholeJob/1 (one fit thread), can be named.
#
#   tools/profilescan.sh [OUT] [BENCHMARK]
#
# BUILD as for tools/wholejobmemory.sh. perf report -i OUT --sort sym gives the rest.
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
QMK_PERF_CONTROL="$work/ctl,$work/ack" perf record -F 4000 --control="fifo:$work/ctl,$work/ack" -D -1 \
  -o "$out" "$build/bench/bench_job" --benchmark_filter="$filter"
perf report -i "$out" --no-children --sort sym -g none -q 2>/dev/null | grep -v '^$' | head -40
