#!/usr/bin/env bash
# Read tools on one million 100-base reads simulated from E. coli: generation
# time of single_reads and pair_reads, and fastq_stats, fastq_filter and
# sample_reads beside seqtk doing the nearest job on the same file.
# Usage: bench/tools.sh [work dir]   (BIN=path/to/dunmere-basic, RUNS=3, READS=1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$root/build/dunmere-basic}
runs=${RUNS:-3}
reads=${READS:-1000000}
work=${1:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

if [ ! -x "$bin" ]; then
  (cd "$root" && ./scripts/build >/dev/null)
fi
if ! command -v seqtk >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq seqtk >/dev/null
  else
    echo "seqtk is missing; install it (apt-get install seqtk) to get the comparison" >&2
  fi
fi
[ -s genome.fa ] || zcat "$root/../shared/data/ecoli_536.fna.gz" > genome.fa

# Best wall-clock seconds of $runs runs of the command (its stdout to /dev/null unless redirected inside).
best() {
  local best_time=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" -eq 1 ]; then best_time=$t; fi
  done
  printf '%.3f' "$best_time"
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

echo "# $reads reads of 100 bases from E. coli 536 (genome $(grep -v '>' genome.fa | tr -d '\n' | wc -c) bases), best of $runs runs"
"$bin" single_reads genome.fa 100 "$reads" 1 0 > reads.fq 2>/dev/null
t_single=$(best sh -c "'$bin' single_reads genome.fa 100 $reads 1 0 > single.fq")
t_pair=$(best "$bin" pair_reads genome.fa 100 100 $((reads / 2)) 1 300 30 0 pairs)
echo "single_reads  ${reads} reads:                $t_single s"
echo "pair_reads    $((reads / 2)) pairs ($reads reads):   $t_pair s"

have_seqtk=0
command -v seqtk >/dev/null 2>&1 && have_seqtk=1
compare() {  # label, our command, seqtk label, seqtk command
  local label=$1 ours=$2 theirs_label=$3 theirs=$4
  local t_ours t_theirs
  t_ours=$(best sh -c "$ours")
  if [ "$have_seqtk" -eq 1 ]; then
    t_theirs=$(best sh -c "$theirs")
    printf '%-34s %7s s   %-28s %7s s   ratio %s\n' "$label" "$t_ours" "$theirs_label" "$t_theirs" "$(ratio "$t_ours" "$t_theirs")"
  else
    printf '%-34s %7s s\n' "$label" "$t_ours"
  fi
}
compare "fastq_stats" "'$bin' fastq_stats reads.fq" "seqtk seq > /dev/null" "seqtk seq reads.fq"
compare "fastq_filter 20 50 (2 outputs)" "'$bin' fastq_filter 20 50 filtered reads.fq" "seqtk seq -q20 -nN > file" \
  "seqtk seq -q20 -nN reads.fq > masked.fq"
compare "sample_reads 100000" "'$bin' sample_reads 100000 sampled reads.fq" "seqtk sample -2 (2 passes)" \
  "seqtk sample -2 reads.fq 100000 > sampled2.fq"
compare "sample_reads 100000" "'$bin' sample_reads 100000 sampled reads.fq" "seqtk sample (1 pass)" \
  "seqtk sample reads.fq 100000 > sampled1.fq"
gzip -1 -c reads.fq > reads.fq.gz
compare "fastq_stats on gzip" "'$bin' fastq_stats reads.fq.gz" "seqtk seq gzip > /dev/null" "seqtk seq reads.fq.gz"
echo "work files in $work"
