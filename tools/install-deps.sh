#!/usr/bin/env bash
# Installs the Debian packages the build and its tests need, only those that are missing; with package
# names as arguments, those instead (tools/screenshot.sh asks for its display and capture tools this way).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config ccache qtbase5-dev qttools5-dev qttools5-dev-tools
          libtiff-dev libfftw3-dev libbenchmark-dev fonts-ipafont-gothic qttranslations5-l10n clang-format
          # The tools the tests run (tests/tools/toolruns.cpp): /usr/bin/time for wholejobmemory.sh, numpy and
          # tifffile for comparenumpy.sh, a virtual display and capture for screenshot.sh, perf for
          # profilescan.sh, xraylib for gen-edge-tables.py.
          time python3-numpy python3-tifffile xvfb xauth xdotool imagemagick linux-perf python3-xraylib)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
# Right after a boot another apt process often holds the lock: wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}"
