#!/usr/bin/env bash
# Cell updates per second of get_nw_score, get_sw_score and nw_path on 100x220
# and 250x370 windows, beside parasail's 16-bit striped kernels and the plain
# scalar evaluation. Needs libparasail-dev; the main build does not.
# Usage: bench/kernels.sh [seconds per measurement, default 0.5]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! dpkg -s libparasail-dev >/dev/null 2>&1; then
  echo "libparasail-dev is not installed (apt-get install libparasail-dev)" >&2
  exit 1
fi
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDUNMERE_BENCH=ON >/dev/null
cmake --build "$build_dir" --target kernels_bench -j"${JOBS:-6}" >/dev/null
out="$build_dir/bench"
echo "# $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%Y-%m-%d)"
"$out/kernels_bench" "${1:-0.5}"
