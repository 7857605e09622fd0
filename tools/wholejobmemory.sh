#!/usr/bin/env bash
# The whole job as one process, stage by stage, and its peak memory against the samples it holds: writes
# the example at a size (default 2048x2048x100, 1.68 GB of samples over both stacks), runs its script
# (load both stacks, LCF scan of every pixel, saving the maps) with the release Quillomark offscreen under
# /usr/bin/time, on an empty configuration file of its own, and prints each stage's seconds (from the
# program's own lines on the debug stream, each stamped as it arrives), the whole process's, the peak
# resident size, the samples and their ratio. The stacks are read from the page cache, as make-example has
# just written them. When the program fails, says its exit status and its last error line and ends with 1.
#
#   tools/wholejobmemory.sh [WIDTHxHEIGHTxIMAGES]
#
# BUILD names the build tree holding Quillomark and tools/make-example (default build/release). CPUS, when
# set, is a taskset CPU list the program runs on (e.g. 0-7). The dataset goes into a temporary folder
# (TMPDIR), removed at the end; EXAMPLE, when set, names a folder make-example has written at that size,
# which is used as it is (tools/comparenumpy.sh runs the job this way, on one dataset several times).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
size=${1:-2048x2048x100}
IFS=x read -r w h n <<<"$size"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example=${EXAMPLE:-$work/example}
[[ -n "${EXAMPLE:-}" ]] || "$build/tools/make-example" --size "$size" "$example" >/dev/null
# Lines that only write a known line on the debug stream mark the script's start and the end of saving.
{
  echo saveDataCfg_save_as_tiff
  cat "$example/example.bat"
  echo saveDataCfg_save_as_text
  echo quit
} >"$work/run.bat"
mkdir -m 700 "$work/runtime"
# The user's settings stay out of the job; a configuration file named but missing would be an error line.
: >"$work/empty.cfg"
pin=()
[[ -n "${CPUS:-}" ]] && pin=(taskset -c "$CPUS")
# Error lines are marked with their category, so that a failed run can name its last one; the debug lines
# the stages are timed by stay as the program words them.
t0=$EPOCHREALTIME
status=0
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  QT_MESSAGE_PATTERN='%{if-warning}%{category}: %{endif}%{if-critical}%{category}: %{endif}%{message}' \
  "${pin[@]}" /usr/bin/time -v -o "$work/time.txt" \
  "$build/Quillomark" -e -c "$work/empty.cfg" -b "$work/run.bat" -x 2>&1 |
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/log.txt" || status=$?
t1=$EPOCHREALTIME
if ((status != 0)); then
  # A run that ended without an error line (a crash, a sanitizer's report) is named by its last line.
  last=$(sed -n 's/^[0-9.]* quillomark: //p' "$work/log.txt" | tail -n 1)
  if [[ -n "$last" ]]; then
    last="its last error line: $last"
  else
    last="no error line; its last line: $(tail -n 1 "$work/log.txt" | cut -d' ' -f2-)"
  fi
  echo "wholejobmemory: Quillomark ended with status $status, $last" >&2
  exit 1
fi
peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
cpu_s=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/time.txt")
samples=$((2 * w * h * n * 2))
# The first line after the script's start marker is the script itself; the scan writes "2da 1" at its
# start and "2da 3" at its end; the last "setting save as text" ends the saving.
awk -v t0="$t0" -v t1="$t1" -v p="$peak_kb" -v s="$samples" -v size="$size" -v cpu="$cpu_s" \
  -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  /setting save as tiff/ && !start { start = $1 }
  / 2da 1: / && !scan0 { scan0 = $1 }
  / 2da 3: / { scan1 = $1 }
  /setting save as text/ { saved = $1 }
  END {
    if (!start || !scan0 || !scan1 || !saved) { print "the script did not run to its end"; exit 1 }
    printf "whole job %s: %.2f s (start %.2f, load %.2f, scan %.2f, save %.2f, quit %.2f)\n", size, t1 - t0,
      start - t0, scan0 - start, scan1 - scan0, saved - scan1, t1 - saved
    printf "peak %.2f GB for %.2f GB of samples (%.2fx)\n", p * 1024 / 1e9, s / 1e9, p * 1024 / s
    printf "processor time %.2f s (user and system, all threads); load average %s\n", cpu, load
  }' "$work/log.txt"
