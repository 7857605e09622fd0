#!/usr/bin/env bash
# The example's job in Quillomark against the same job as a numpy script (tools/numpyjob.py): writes the
# example once at a size (default 512x512x100), then runs, alternately and RUNS times (default 5), the
# whole Quillomark process as tools/wholejobmemory.sh runs it (start, load, scan, save, quit) and the
# whole numpy script (interpreter start, imports, load, normalisation, LCF, saving), and prints each
# run, both medians and their ratio. Last, the warm numpy session: the script's own work timed inside
# python, the median of repetitions 2 to 5 in one process (modules imported, files cached), the figure
# to put beside bench_job's BM_WholeJob/0. A run of Quillomark that fails ends the script with status 1 and
# wholejobmemory.sh's line on it (the program's exit status and its last error line).
#
#   tools/comparenumpy.sh [WIDTHxHEIGHTxIMAGES]
#
# BUILD and CPUS as for tools/wholejobmemory.sh (CPUS pins both programs). PYTHON names the interpreter
# (default /usr/bin/python3, the one Debian's python3-numpy and python3-tifffile install into); they are
# installed through tools/install-deps.sh when missing. The project's own build does not need them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
size=${1:-512x512x100}
runs=${RUNS:-5}
python=${PYTHON:-/usr/bin/python3}

if ! "$python" -c 'import numpy, tifffile' 2>/dev/null; then
  echo "numpy or tifffile missing for $python: installing python3-numpy python3-tifffile"
  "$root/tools/install-deps.sh" python3-numpy python3-tifffile
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example" --size "$size" "$work/example" >/dev/null
pin=()
[[ -n "${CPUS:-}" ]] && pin=(taskset -c "$CPUS")

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/quillomark.txt"
: >"$work/numpy.txt"
for ((i = 1; i <= runs; i++)); do
  # wholejobmemory.sh says why a run failed (the program's status and its last error line).
  if ! EXAMPLE="$work/example" "$root/tools/wholejobmemory.sh" "$size" >"$work/job.txt" 2>&1; then
    echo "comparenumpy: Quillomark did not run the job: $(cat "$work/job.txt")" >&2
    exit 1
  fi
  line=$(head -n 1 "$work/job.txt")
  q=$(sed -n 's/^whole job [^:]*: \([0-9.]*\) s.*/\1/p' <<<"$line")
  [[ -n "$q" ]] || { echo "comparenumpy: Quillomark did not run the job: $line" >&2; exit 1; }
  t0=$EPOCHREALTIME
  "${pin[@]}" "$python" "$root/tools/numpyjob.py" "$work/example" "$work/numpy" >"$work/numpy.log"
  t1=$EPOCHREALTIME
  n=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  echo "run $i: Quillomark $q s ($line); numpy $n s ($(tail -1 "$work/numpy.log"))"
  echo "$q" >>"$work/quillomark.txt"
  echo "$n" >>"$work/numpy.txt"
done
mq=$(median <"$work/quillomark.txt")
mn=$(median <"$work/numpy.txt")
awk -v q="$mq" -v n="$mn" -v size="$size" -v runs="$runs" 'BEGIN {
  printf "%s, median of %d: Quillomark %.2f s, numpy %.2f s, numpy / Quillomark %.2f\n", size, runs, q, n, n / q }'
"${pin[@]}" "$python" "$root/tools/numpyjob.py" "$work/example" "$work/numpy" --repeat 5 >"$work/warm.log"
warm=$(sed -n 's/^run [2-5]: \([0-9.]*\) s.*/\1/p' "$work/warm.log" | median)
echo "warm numpy session (the script's work in one process, median of repetitions 2 to 5): $warm s"
sed -n 's/^run [2-5]: /  /p' "$work/warm.log"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
