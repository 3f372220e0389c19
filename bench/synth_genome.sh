#!/usr/bin/env bash
# Makes a human-like benchmark genome with the background model trained on
# the bundled genomes (lambda, E. coli 536, K. pneumoniae HS11286); builds
# the synth_genome program first when it is missing. Same size and options,
# same bytes. See bench/README.md for what the genome models.
#   bench/synth_genome.sh <size> <out.fa> [synth_genome options]
#   bench/synth_genome.sh 100M out/synth_100M.fa --bed out/synth_100M.bed
# Environment: BUILD_DIR (build), JOBS (6), DATA (the shared data folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 3
fi
size=$1 out=$2
shift 2
build_dir=${BUILD_DIR:-$root/build}
data=${DATA:-$root/../shared/data}
[ -d "$data" ] || { echo "no genome data folder at $data (set DATA)" >&2; exit 1; }
gen=$build_dir/bench/synth_genome
if [ ! -x "$gen" ]; then
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDUNMERE_BENCH=ON >/dev/null
  cmake --build "$build_dir" --target synth_genome -j"${JOBS:-6}" >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# zlib reads plain and gzip; the xz file is unpacked under its own name, which
# the summary lists.
xz -dc "$data/kpneumoniae_hs11286.fna.xz" >"$tmp/kpneumoniae_hs11286.fna"
"$gen" "$@" "$size" "$out" "$data/lambda_phage.fa.gz" "$data/ecoli_536.fna.gz" "$tmp/kpneumoniae_hs11286.fna"
