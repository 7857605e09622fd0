#!/usr/bin/env bash
# One job under a sweep of address-space limits (prlimit --as), in each of the four programs: a 512 x 512 x 41
# example loaded, its LCF scan, the map saved as text, as 16-bit TIFF and as PNG, the spectrum at the
# middle bin saved, a calibration and its energy-shift map saved as .emp, then quit. tools/window-job runs
# the same script in the current build's window and then the two steps no batch command reaches, the
# Fourier analysis and "Save Each Spectrum" (each.dat). At each limit the program is
# first started with a script that only quits, to see whether it starts at all under that limit. Prints one
# row per limit: the program, the limit, whether it starts, how the job ended (its exit code, the signal
# that ended it, or "timeout"), the job's "Out of memory" lines, its refusal lines (a load, a scan or a
# thread refused for want of memory or threads), the error lines its last line counts ("This run had N
# error lines"), which saved files are there, and the verdict:
#   ok        exit 0, every file saved, nothing refused
#   refused   exit 1 with the count of its error lines last: something refused with its line
#   no start  exit 1 after the start-up's line "The program ends: ..." (too little memory left to run, or
#             a thread that could not start)
#   not run   the program does not start under this limit (its bare start fails as well)
#   FAULT     anything else where the program starts: an abort, a crash, a hang, a file missing without a
#             line that says why, or a refusal that ended with exit 0 as if the job had done its work
# then per program the smallest limit of the sweep at which it starts. The script exits 1 when a run
# ended in a FAULT.
#
#   tools/assweep.sh [FROM [TO [STEP]]]      limits in MiB, default 300 2550 150 (64 runs)
#
# BUILD names the tree that holds the programs and tools/make-example (default build/release: `cmake --preset
# release && cmake --build --preset release --target Quillomark Quillomark-1017 Quillomark-1010
# Quillomark-1005 make-example window-job`); the script builds nothing. PROGRAMS lists the programs to run
# (default all four and tools/window-job), SIZE the example's size (default 512x512x41), TIMEOUT the seconds a run may take (default 300).
# The work folder (TMPDIR) is removed at the end unless KEEP=1 or a run ended in a FAULT; its logs/ hold
# every run's debug stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Absolute: the runs start in the work folder.
build=$(realpath -m "${BUILD:-$root/build/release}")
from=${1:-300}
to=${2:-2550}
step=${3:-150}
size=${SIZE:-512x512x41}
timeout_s=${TIMEOUT:-300}
read -r -a programs <<<"${PROGRAMS:-Quillomark Quillomark-1017 Quillomark-1010 Quillomark-1005 tools/window-job}"
for p in "${programs[@]}" tools/make-example; do
  [[ -x "$build/$p" ]] || { echo "assweep: $build/$p is missing; build it first" >&2; exit 2; }
done

work=$(mktemp -d)
faults=0
cleanup() { if [[ "${KEEP:-0}" == 1 || $faults -gt 0 ]]; then echo "work folder kept: $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
example=$work/example
results=$work/results
mkdir -p "$work/logs" "$results"
mkdir -m 700 "$work/runtime"
: >"$work/empty.cfg"
"$build/tools/make-example" --size "$size" "$example" >/dev/null
IFS=x read -r width height _ <<<"$size"

# The example's own lines up to its scan (energies, both loads, one-pixel bins over the whole image, the two
# references), then the job's saves and calibration.
{
  sed -n '/^analyzer_exec_LCF/q;/^[^#]/p' "$example/example.bat"
  cat <<EOF
analyzer_exec_LCF
analyzer_select_image_type 0
analyzer_select_image 0
saveDataCfg_save_as_text
save_data "$results/lcf.dat"
saveDataCfg_save_as_tiff
save_data "$results/lcf.tif"
select_disp_image 3
save_image "$results/lcf.png"
move_position $((width / 2)) $((height / 2))
save_spectra "$results/spectrum.dat"
set_band_w 3
set_band_h 3
calib_load_std "$example/ref-A.dat"
calib_set_edge_eV 8980
calib_exec
calib_save_map "$results/shift.emp"
quit
EOF
} >"$work/job.bat"
saved=(lcf-0.dat lcf-0.tif lcf.png spectrum-T.dat shift.emp)

oom='Out of memory'
refusal="memory would run short|scan not started|scan stopped|Can't start the|Thread creation error|The program ends"
echo quit >"$work/quit.bat"

# Runs program $1 under $2 MiB with script $3, its debug stream into $4; prints how it ended.
run() {
  local code
  set +e
  local args=(-e -c "$work/empty.cfg" -b "$3" -x)
  [[ $1 == tools/window-job ]] && args=("$3" "$results/each.dat")
  (cd "$work" && XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    timeout -k 10 "$timeout_s" prlimit --as=$(($2 << 20)) "$build/$1" "${args[@]}") \
    >"$4" 2>&1
  code=$?
  set -e
  if ((code == 124 || code == 137)); then
    echo timeout
  elif ((code > 128)); then
    echo "SIG$(kill -l $((code - 128)) 2>/dev/null || echo $((code - 128)))"
  else
    echo "$code"
  fi
}

printf '%-16s %6s %-6s %-8s %5s %8s %6s  %-24s %s\n' program MiB starts exit oom refusals errors saved verdict
declare -A starts_at
for p in "${programs[@]}"; do
  starts_at[$p]=""
  for ((mib = from; mib <= to; mib += step)); do
    rm -rf "${results:?}"/*
    log=$work/logs/${p##*/}-$mib.log
    expected=("${saved[@]}")
    [[ $p == tools/window-job ]] && expected+=(each.dat)
    started=no
    [[ $(run "$p" "$mib" "$work/quit.bat" "$work/logs/${p##*/}-$mib-start.log") == 0 ]] && started=yes
    [[ $started == no || -n ${starts_at[$p]} ]] || starts_at[$p]=$mib
    ended=$(run "$p" "$mib" "$work/job.bat" "$log")
    n_oom=$(grep -c "$oom" "$log" || true)
    n_ref=$(grep -Ec "$refusal" "$log" || true)
    n_err=$(tail -n 1 "$log" | sed -n 's/^This run had \([0-9]*\) error lines\?$/\1/p')
    n_err=${n_err:-0}
    missing=()
    for f in "${expected[@]}"; do [[ -s "$results/$f" ]] || missing+=("$f"); done
    if ((${#missing[@]} == 0)); then
      files=all
    elif ((${#missing[@]} == ${#expected[@]})); then
      files=none
    else
      files="no ${missing[*]}"
    fi
    if [[ $ended == 0 && ${#missing[@]} -eq 0 ]] && ((n_oom + n_ref + n_err == 0)); then
      verdict=ok
    elif [[ $ended == 1 ]] && grep -q "The program ends" "$log"; then
      verdict="no start"
    elif [[ $ended == 1 ]] && ((n_err > 0)); then
      verdict=refused
    elif [[ $started == no ]]; then
      verdict="not run"
    else
      verdict=FAULT
      faults=$((faults + 1))
    fi
    printf '%-16s %6d %-6s %-8s %5d %8d %6d  %-24s %s\n' "$p" "$mib" "$started" "$ended" "$n_oom" "$n_ref" \
      "$n_err" "$files" "$verdict"
  done
done

echo
for p in "${programs[@]}"; do
  echo "$p starts from ${starts_at[$p]:-(no limit of the sweep)} MiB"
done
echo "faults: $faults"
((faults == 0)) || exit 1
