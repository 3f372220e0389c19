#!/usr/bin/env bash
# Does the benchmark genome look like a human one to the tools? On a genome
# of SIZE (default 100M, made and kept in OUT):
#  1. the 22-mer spectrum from our index histogram (every k-mer, -I 0): share
#     of k-mer positions whose k-mer occurs 2+, 8+, 64+ and 512+ times, beside
#     E. coli;
#  2. READS single-end 100-base reads (single_reads, 1 % substitutions)
#     aligned by minimap2 (-ax sr) and BWA-MEM: per class of the read's true
#     origin (from the BED), the share with MAPQ 0, with MAPQ below 10, and
#     the share placed wrongly among those with MAPQ 10 or more;
#  3. the background is no copy of the training genomes: the same reads
#     aligned by minimap2 to lambda + E. coli + K. pneumoniae, and E. coli
#     reads aligned to the genome, should find next to nothing.
#   bench/synth_genome_check.sh                  # 100 Mb, 200 000 reads, 8 threads
#   SIZE=20M READS=50000 bench/synth_genome_check.sh
# Environment: SIZE, READS, THREADS (8), OUT (out/bench-synth-check), BIN
# (build/dunmere-basic), PEERS ("minimap2 bwa").
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-100M}
READS=${READS:-200000}
THREADS=${THREADS:-8}
OUT=${OUT:-out/bench-synth-check}
BIN=${BIN:-build/dunmere-basic}
PEERS=${PEERS-"minimap2 bwa"}
DATA=${DATA:-../shared/data}
[ -d "$DATA" ] || { echo "no genome data folder at $DATA (set DATA)" >&2; exit 1; }
[ -x "$BIN" ] || ./scripts/build >/dev/null
for tool in $PEERS samtools; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done
mkdir -p "$OUT"
genome=$OUT/synth_$SIZE.fa bed=$OUT/synth_$SIZE.bed
if [ ! -s "$genome" ] || [ ! -s "$bed" ]; then bench/synth_genome.sh "$SIZE" "$genome" --bed "$bed" 2>/dev/null; fi
cat "$genome.summary.tsv"

# ---- 1. k-mer spectrum -----------------------------------------------------------------------
spectrum() {  # spectrum FASTA -> shares of positions in k-mers seen 2+, 8+, 64+, 512+ times
  "$BIN" index -I 0 "$1" 22 "$OUT/spectrum.pidx" 2>"$OUT/spectrum.log" >/dev/null
  rm -f "$OUT/spectrum.pidx"
  # Bucket b holds keys seen 2^b to 2^(b+1) - 1 times; 1.5 * 2^b is their
  # typical count, so the shares are estimates (exact for bucket 0).
  awk -F'[:,]' '/^[0-9]+:/ { n = ($1 == 0 ? 1 : 1.5 * 2 ^ $1) * $3; t += n
      if ($1 >= 1) a += n; if ($1 >= 3) b += n; if ($1 >= 6) c += n; if ($1 >= 9) d += n }
    END { printf "%.3f %.3f %.3f %.3f", a / t, b / t, c / t, d / t }' "$OUT/spectrum.log"
}
[ -s "$OUT/ecoli.fa" ] || gzip -dc "$DATA/ecoli_536.fna.gz" >"$OUT/ecoli.fa"
echo
echo "22-mer positions whose k-mer is seen at least n times (estimated from the index histogram):"
printf "%-12s %7s %7s %7s %7s\n" genome "n=2" "n=8" "n=64" "n=512"
read -r a b c d < <(spectrum "$genome")
printf "%-12s %7s %7s %7s %7s\n" "synth $SIZE" "$a" "$b" "$c" "$d"
read -r a b c d < <(spectrum "$OUT/ecoli.fa")
printf "%-12s %7s %7s %7s %7s\n" "E. coli" "$a" "$b" "$c" "$d"

# ---- 2. mapping quality by class of origin ------------------------------------------------------
reads=$OUT/reads.fq
[ -s "$reads" ] || "$BIN" single_reads "$genome" 100 "$READS" 1 0 >"$reads" 2>/dev/null
index_peer() {
  case $1 in
    minimap2) [ -s "$OUT/mm2.mmi" ] || minimap2 -x sr -d "$OUT/mm2.mmi" "$genome" 2>/dev/null ;;
    bwa) [ -s "$OUT/bwa.bwt" ] || bwa index -p "$OUT/bwa" "$genome" 2>/dev/null ;;
  esac
}
align_peer() {  # align_peer NAME READS REFERENCE_INDEX
  case $1 in
    minimap2) minimap2 -ax sr -t "$THREADS" "$3" "$2" 2>/dev/null ;;
    bwa) bwa mem -t "$THREADS" "$3" "$2" 2>/dev/null ;;
  esac | samtools view -F 0x904 -
}
# By class of the element under each read's true middle base: reads, MAPQ 0,
# MAPQ below 10, and wrong placements (another chromosome or more than 10
# bases off) among MAPQ 10 or more.
mapq_by_class() {  # mapq_by_class SAM_RECORDS
  awk -F'\t' -v OFS='\t' '
    NR == FNR { split($4, f, ":"); n[$1]++; s[$1, n[$1]] = $2; e[$1, n[$1]] = $3; k[$1, n[$1]] = f[1]; next }
    { split($1, t, ";"); split(t[2], at, ":"); mid = at[2] + 49
      # binary search for the last element starting at or before mid
      lo = 1; hi = n[at[1]]; cls = "background"
      while (lo <= hi) { m = int((lo + hi) / 2); if (s[at[1], m] <= mid - 1) lo = m + 1; else hi = m - 1 }
      if (hi >= 1 && e[at[1], hi] > mid - 1) cls = k[at[1], hi]
      total[cls]++; if ($5 == 0) zero[cls]++; if ($5 < 10) low[cls]++
      else { good[cls]++; d = $4 - at[2]; if ($3 != at[1] || d > 10 || d < -10) wrong[cls]++ } }
    END { for (c in total) printf "%s\t%d\t%.1f\t%.1f\t%.2f\n", c, total[c], 100 * zero[c] / total[c],
            100 * low[c] / total[c], good[c] ? 100 * wrong[c] / good[c] : 0 }' "$bed" - | sort
}
for peer in $PEERS; do
  index_peer "$peer"
  ref=$OUT/mm2.mmi
  [ "$peer" = bwa ] && ref=$OUT/bwa
  echo
  echo "$peer, $READS reads: by class of origin (% of the class's mapped reads)"
  { printf "class\treads\tmapq0%%\tmapq<10%%\twrong%%_of_mapq>=10\n"; align_peer "$peer" "$reads" "$ref" | mapq_by_class; } |
    column -t -s $'\t'
done

# ---- 3. no copy of the training genomes -------------------------------------------------------------
training=$OUT/training.fa
if [ ! -s "$training" ]; then
  { gzip -dc "$DATA/lambda_phage.fa.gz"; gzip -dc "$DATA/ecoli_536.fna.gz"; xz -dc "$DATA/kpneumoniae_hs11286.fna.xz"; } >"$training"
fi
"$BIN" single_reads "$OUT/ecoli.fa" 100 20000 1 0 >"$OUT/ecoli_reads.fq" 2>/dev/null
synth_to_training=$(minimap2 -ax sr -t "$THREADS" "$training" "$reads" 2>/dev/null | samtools view -c -F 0x904 -q 1 -)
index_peer minimap2
ecoli_to_synth=$(minimap2 -ax sr -t "$THREADS" "$OUT/mm2.mmi" "$OUT/ecoli_reads.fq" 2>/dev/null | samtools view -c -F 0x904 -q 1 -)
echo
echo "Copies of the training genomes (minimap2 -ax sr, MAPQ >= 1):"
echo "  reads of the synthetic genome placed on the training genomes: $synth_to_training of $READS"
echo "  E. coli reads placed on the synthetic genome:                 $ecoli_to_synth of 20000"
