#!/usr/bin/env bash
# Index load time split into the bare inflate and the three load steps, and
# the size of the in-memory tables, for an index built from a genome (plain
# or gzip FASTA; the index command itself reads plain FASTA only).
#   bench/index_load.sh [genome.fa[.gz] | index.pidx] [runs] [inflate runs]
# (default: E. coli, k 22, 5 runs; inflate runs as many, 0 to skip them)
set -euo pipefail
cd "$(dirname "$0")/.."
input=${1:-../shared/data/ecoli_536.fna.gz}
if [ ! -f "$input" ]; then
  echo "index_load.sh: no genome or index at $input" >&2
  exit 1
fi
runs=${2:-5}
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDUNMERE_BENCH=ON >/dev/null
cmake --build "$build_dir" --target index_load_bench dunmere-basic -j"${JOBS:-6}" >/dev/null
out="$build_dir/bench"
case $input in
  *.pidx) index=$input ;;
  *)
    index="$out/$(basename "$input" | sed 's/\..*//').k22.pidx"
    if [ ! -s "$index" ]; then
      fasta="$out/genome.fa"
      case $input in
        *.gz) gzip -dc "$input" >"$fasta" ;;
        *) cp "$input" "$fasta" ;;
      esac
      "$build_dir/dunmere-basic" index "$fasta" 22 "$index" 2>/dev/null
      rm -f "$fasta"
    fi
    ;;
esac
echo "# $(basename "$index"), best of $runs runs"
"$out/index_load_bench" "$index" "$runs" ${3:+"$3"}
