#!/usr/bin/env bash
# A screenshot of the main window with a scanned map, for the README: runs Quillomark under Xvfb on the
# synthetic example (make-example), whose script loads both stacks, fits every pixel by LCF and shows the
# map of the fraction of species A; once the script has saved its last map, the main window is raised
# and captured.
#
#   tools/screenshot.sh [OUT.png]      (default docs/main-window.png)
#
# BUILD names the build tree holding Quillomark and tools/make-example (default build/release; it is
# built with `make release` when the program is missing). WAIT is how many seconds the script may take
# (default 600).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
out=${1:-$root/docs/main-window.png}
wait_s=${WAIT:-600}

# Xvfb and xauth for the display, xdotool to find and raise the window, ImageMagick to capture it.
"$root/tools/install-deps.sh" xvfb xauth xdotool imagemagick

if [ ! -x "$build/Quillomark" ] || [ ! -x "$build/tools/make-example" ]; then
  make -C "$root" release
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example" "$work/example" >/dev/null
mkdir -p "$(dirname "$out")"

# Runs inside the virtual display: the program in the background, the capture when its script is done.
cat >"$work/capture.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
program=$1 example=$2 out=$3 wait_s=$4
# English texts and an empty configuration file of its own: only the example's script runs. The display is
# the virtual one, whatever platform the caller's environment names.
: >"$example/empty.cfg"
QT_QPA_PLATFORM=xcb "$program" -e -c "$example/empty.cfg" -b "$example/example.bat" -x \
  >"$example/program.log" 2>&1 &
pid=$!
# The script saves lcf-0.tif last, then shows the map.
for ((i = 0; i < wait_s; i++)); do
  [ -f "$example/results/lcf-0.tif" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    echo "Quillomark ended early with status $status; its log:"
    cat "$example/program.log"
    exit 1
  fi
  sleep 1
done
if [ ! -f "$example/results/lcf-0.tif" ]; then
  echo "The script did not save its maps within $wait_s s; the window is captured as it is."
  grep "not built yet" "$example/program.log" | sort -u || true
fi
sleep 3
id=$(xdotool search --name '^Tarrowind$' | head -n 1)
xdotool windowraise "$id"
sleep 1
# 256 colours keep the file small; the picture has few colours anyway.
import -window "$id" -strip -colors 256 "png8:$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
EOF
chmod +x "$work/capture.sh"
xvfb-run -a -s "-screen 0 1920x1280x24" "$work/capture.sh" "$build/Quillomark" "$work/example" "$out" "$wait_s"
echo "Written: $out"
