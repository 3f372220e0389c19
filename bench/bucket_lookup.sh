#!/usr/bin/env bash
# Bucket lookup speed and memory of the bucket table's sparse and dense forms
# beside the plain array of pairs, at three fills of 2^26 buckets.
#   bench/bucket_lookup.sh [lookups per measurement, default 20000000]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDUNMERE_BENCH=ON >/dev/null
cmake --build "$build_dir" --target bucket_lookup_bench -j"${JOBS:-6}" >/dev/null
out="$build_dir/bench"
echo "# $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%Y-%m-%d)"
"$out/bucket_lookup_bench" "${1:-20000000}"
