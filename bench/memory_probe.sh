#!/usr/bin/env bash
# What a random memory access costs on this machine: load latency by buffer
# size, prefetches in a burst and alone, and whether huge pages are in use.
# Run it beside bench/scale.sh on a new machine: the per-pair cost on a large
# genome follows these figures (see memory_probe_bench.cpp for each).
#   bench/memory_probe.sh [hops per measurement, default 4000000]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDUNMERE_BENCH=ON >/dev/null
cmake --build "$build_dir" --target memory_probe_bench -j"${JOBS:-6}" >/dev/null
echo "# $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%Y-%m-%d)"
"$build_dir/bench/memory_probe_bench" "${1:-4000000}"
