#!/usr/bin/env bash
# The index writer's block compression: speed and size beside zlib's level 1,
# and whether every block compresses to the same bytes again on several
# threads (a compressor whose output wanders would change the index file from
# build to build). Input: an index (its stream is inflated first) or any
# uncompressed file; default the E. coli mode-1 index.
#   bench/block_deflate.sh [index.pidx | file] [threads] [passes]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDUNMERE_BENCH=ON >/dev/null
cmake --build "$build_dir" --target block_deflate_bench dunmere-basic -j"${JOBS:-6}" >/dev/null
out="$build_dir/bench"
mkdir -p "$out"
input=${1:-}
if [ -z "$input" ]; then
  input="$out/ecoli.k22.pidx"
  if [ ! -s "$input" ]; then
    gzip -dc ../shared/data/ecoli_536.fna.gz >"$out/genome.fa"
    "$build_dir/dunmere-basic" index "$out/genome.fa" 22 "$input" 2>/dev/null
    rm -f "$out/genome.fa"
  fi
fi
[ -f "$input" ] || { echo "block_deflate.sh: no file at $input" >&2; exit 1; }
case $input in
  *.pidx) plain="$out/block_deflate.raw"; gzip -dc "$input" >"$plain" ;;
  *) plain=$input ;;
esac
"$build_dir/bench/block_deflate_bench" "$plain" "${2:-8}" "${3:-3}"
