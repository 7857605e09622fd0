#!/usr/bin/env bash
# make fuzz: builds the fuzz targets with clang in build/fuzz (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given seconds, at most <jobs> at a time, each from its
# seeds in fuzz/seeds/<seeds>/ (with the batch dictionary where its inputs are batch scripts).
# Everything a run writes lies in a work folder outside the checkout, so a run leaves the checkout as it
# was: $FUZZ_DIR, by default ~/.cache/quillomark-fuzz (under $XDG_CACHE_HOME when that is set). There
# each target runs in run/<target>/ (what a reader writes to its current directory lands there), grows
# its corpus in corpus/<target>/, saves a finding's input in findings/<target>/ and its report in
# logs/<target>.log.
# Usage: fuzz/run.sh <seconds> <jobs> [target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
only=${3:-}
tree=$PWD/build/fuzz
work=${FUZZ_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillomark-fuzz}
work=$(realpath -m "$work")
case "$work/" in
"$(realpath "$PWD")/"*)
  echo "FUZZ_DIR ($work) lies in the checkout; name a folder outside it" >&2
  exit 1
  ;;
esac
mkdir -p "$work"

# clang, and the runtime with libFuzzer of the clang that came (a recommendation apt may have left out).
./tools/install-deps.sh clang
./tools/install-deps.sh "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

if [ ! -f "$tree/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DQMK_BUILD_FUZZ=ON -DQMK_BUILD_TESTS=OFF \
    -DQMK_BUILD_BENCH=OFF -DQMK_BUILD_TOOLS=OFF
fi
cmake -S . -B "$tree" >/dev/null # the target list as the list files give it now

targets=()
seeds=()
dicts=()
while read -r name dir dict; do
  if [ -z "$only" ] || [ "$only" = "$name" ]; then
    targets+=("$name")
    seeds+=("$dir")
    dicts+=("$dict")
  fi
done <"$tree/fuzz-targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz target named '$only'; there are: $(cut -d' ' -f1 "$tree/fuzz-targets.txt" | xargs)" >&2
  exit 1
fi
cmake --build "$tree" -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$work/logs"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$tree/fuzz/lsan.supp:print_suppressions=0"
start=$(date +%s)
run() {
  local name=$1 seeddir=$2 dict=$3
  local options=()
  [ -n "$dict" ] && options+=("-dict=$dict")
  mkdir -p "$work/run/$name" "$work/corpus/$name" "$work/findings/$name"
  # The corpus first: what libFuzzer learns goes there, never into the seeds.
  (cd "$work/run/$name" &&
    "$tree/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${options[@]}" -artifact_prefix="$work/findings/$name/" "$work/corpus/$name" \
      "$seeddir" >"$work/logs/$name.log" 2>&1) || true
  rmdir "$work/findings/$name" 2>/dev/null || true
}
for i in "${!targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  echo "fuzzing ${targets[$i]} for $seconds s"
  run "${targets[$i]}" "${seeds[$i]}" "${dicts[$i]}" &
done
wait

# One line per target from libFuzzer's last status line and final statistics.
found=0
printf '%-12s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for name in "${targets[@]}"; do
  log="$work/logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  status=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -E -n 's/.* cov: ([0-9]+).*/\1/p' <<<"$status")
  ft=$(sed -E -n 's/.* ft: ([0-9]+).*/\1/p' <<<"$status")
  corp=$(sed -E -n 's/.* corp: ([0-9]+).*/\1/p' <<<"$status")
  # A crash, leak, timeout or running out of memory ends the run; slow units (10 s or more) are only noted.
  artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | grep -v '/slow-unit-' | tail -1 || true)
  slow=$(sed -n 's/.*Test unit written to \(.*\/slow-unit-.*\)$/\1/p' "$log" | xargs)
  result="no finding"
  if [ -n "$artifact" ]; then
    found=1
    result="FINDING $(grep -m1 -E 'ERROR:|SUMMARY:|runtime error' "$log" | cut -c1-100) -> $artifact"
  elif ! grep -q '^Done ' "$log"; then
    found=1
    result="did not finish: see $log"
  fi
  [ -n "$slow" ] && result="$result; slow units: $slow"
  printf '%-12s %12s %8s %8s %8s  %s\n' "$name" "${execs:--}" "${cov:--}" "${ft:--}" "${corp:--}" "$result"
done
echo "fuzzing took $(($(date +%s) - start)) s; logs in $work/logs/"
exit $found
