#!/usr/bin/env bash
# Hybrid mode on E. coli: simulated single-end reads and pairs aligned with -y
# at -p 1 and -p 8. Checks that every read lands exactly once, in the SAM or
# in the side files, that the two side files of the pairs stay in step, and
# that merge_sam of the main SAM with the side file aligned again passes
# samtools quickcheck; prints the share sent to the side files and the times.
#   bench/hybrid.sh [genome.fna.gz] [reads]   (BIN=path/to/dunmere-basic)
set -euo pipefail
cd "$(dirname "$0")/.."
genome_gz=$(realpath "${1:-../shared/data/ecoli_536.fna.gz}")
reads=${2:-200000}
bin=$(realpath "${BIN:-build/dunmere-basic}")
work=${WORK:-$(mktemp -d)}
mkdir -p "$work" && cd "$work"
gzip -dc "$genome_gz" > ref.fa
"$bin" index ref.fa 22 ref.pidx >/dev/null 2>&1
"$bin" single_reads ref.fa 100 "$reads" 2 2 > se.fq 2>/dev/null
"$bin" pair_reads ref.fa 100 100 $((reads / 2)) 2 300 50 2 pe >/dev/null 2>&1
fail=0
names_in_sam() { awk -F'\t' '!/^@/ { print $1 }' "$1"; }
names_in_fq() { awk 'NR % 4 == 1 { print substr($0, 2) }' "$@" | sed 's#/[12]$##'; }
for p in 1 8; do
  start=$(date +%s.%N)
  "$bin" align ref.pidx -1 se.fq -p $p -y se$p > se$p.sam 2>se$p.log
  mid=$(date +%s.%N)
  "$bin" align ref.pidx -1 pe_1.fq -2 pe_2.fq -p $p -y pe$p > pe$p.sam 2>pe$p.log
  end=$(date +%s.%N)
  dup_se=$( { names_in_sam se$p.sam; names_in_fq se$p.fq; } | sort | uniq -d | wc -l)
  all_se=$( { names_in_sam se$p.sam; names_in_fq se$p.fq; } | sort -u | wc -l)
  dup_pe=$( { names_in_sam pe$p.sam | uniq; names_in_fq pe${p}_1.fq; } | sort | uniq -d | wc -l)
  all_pe=$( { names_in_sam pe$p.sam; names_in_fq pe${p}_1.fq; } | sort -u | wc -l)
  in_step=$(cmp -s <(names_in_fq pe${p}_1.fq) <(names_in_fq pe${p}_2.fq) && echo yes || echo NO)
  side_se=$(( $(wc -l < se$p.fq) / 4 ))
  side_pe=$(( $(wc -l < pe${p}_1.fq) / 4 ))
  printf -- "-p %s single-end: %d of %d reads seen, %d twice, %d (%.1f%%) to the side file, %.1f s\n" \
    $p "$all_se" "$reads" "$dup_se" $side_se "$(echo "100 * $side_se / $reads" | bc -l)" "$(echo "$mid - $start" | bc)"
  printf -- "-p %s pairs: %d of %d pairs seen, %d twice, %d (%.1f%%) to the side files, in step: %s, %.1f s\n" \
    $p "$all_pe" $((reads / 2)) "$dup_pe" $side_pe "$(echo "200 * $side_pe / $reads" | bc -l)" "$in_step" \
    "$(echo "$end - $mid" | bc)"
  [ "$all_se" -eq "$reads" ] && [ "$dup_se" -eq 0 ] && [ "$all_pe" -eq $((reads / 2)) ] && [ "$dup_pe" -eq 0 ] \
    && [ "$in_step" = yes ] || fail=1
done
"$bin" align ref.pidx -1 se1.fq -a > rest.sam 2>/dev/null
"$bin" merge_sam se1.sam rest.sam > merged.sam 2>/dev/null
if command -v samtools >/dev/null; then
  samtools quickcheck -u merged.sam && echo "merge_sam output passes samtools quickcheck" || { echo "quickcheck FAILED"; fail=1; }
fi
echo "work files in $work"
exit $fail
