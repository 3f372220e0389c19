#!/usr/bin/env bash
# Speed, memory and accuracy of `align` against BWA-MEM, minimap2 (-ax sr),
# Bowtie2 and SNAP, all in one run on the same simulated single-end reads.
#
# For each genome (E. coli, and its four-fold concatenation with renamed
# chromosomes) it simulates READS 100-base reads with 1 % substitutions
# (single_reads), builds every aligner's index (untimed), then aligns at each
# thread count in THREADS under /usr/bin/time -v and scores the primary
# alignments with check_single. Our figures are printed as ratios to each peer.
#
#   bench/align.sh                       # 500 000 reads, 1 and 8 threads
#   READS=20000 THREADS="1 4" bench/align.sh    # a quick run
#
# Environment: READS, THREADS, GENOMES ("ecoli ecoli4"), MIN_MAPQ (10),
# WIGGLE (10), OUT (out/bench-align), BIN (build/dunmere-basic), K (22).
set -euo pipefail
cd "$(dirname "$0")/.."

READS=${READS:-500000}
THREADS=${THREADS:-"1 8"}
GENOMES=${GENOMES:-"ecoli ecoli4"}
MIN_MAPQ=${MIN_MAPQ:-10}
WIGGLE=${WIGGLE:-10}
OUT=${OUT:-out/bench-align}
BIN=${BIN:-build/dunmere-basic}
K=${K:-22}
ECOLI=${ECOLI:-../shared/data/ecoli_536.fna.gz}
PEERS="bwa minimap2 bowtie2 snap"

# ---- tools ------------------------------------------------------------------------------
need_install=()
for tool in bwa minimap2 bowtie2 snap-aligner samtools; do
  command -v "$tool" >/dev/null || need_install+=("$tool")
done
if [ ${#need_install[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    pkgs=()
    for tool in "${need_install[@]}"; do pkgs+=("$tool"); done
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${pkgs[@]}" >/dev/null
  else
    echo "missing: ${need_install[*]} (install them, or run as root)" >&2
    exit 1
  fi
fi
[ -x /usr/bin/time ] || { echo "needs GNU time at /usr/bin/time" >&2; exit 1; }
[ -x "$BIN" ] || ./scripts/build
[ -f "$ECOLI" ] || ECOLI=/work/shared/data/ecoli_536.fna.gz

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")

# ---- genomes and reads --------------------------------------------------------------------
prepare_genome() {
  local g=$1 fa=$OUT/$1.fa
  [ -s "$fa" ] && return
  case $g in
    ecoli) gzip -dc "$ECOLI" >"$fa" ;;
    ecoli4)
      # Four copies of every chromosome, each copy under its own name.
      for copy in 1 2 3 4; do
        gzip -dc "$ECOLI" | sed "s/^>\([^ ]*\)/>copy${copy}_\1/"
      done >"$fa" ;;
    *) echo "unknown genome $g" >&2; exit 1 ;;
  esac
}

build_indexes() {
  local g=$1 fa=$OUT/$1.fa d=$OUT/$1.idx
  mkdir -p "$d"
  [ -s "$d/ours.pidx" ] || "$BIN" index "$fa" "$K" "$d/ours.pidx" 2>"$d/ours.index.log"
  [ -s "$d/bwa.bwt" ] || bwa index -p "$d/bwa" "$fa" 2>"$d/bwa.index.log"
  [ -s "$d/mm2.mmi" ] || minimap2 -x sr -d "$d/mm2.mmi" "$fa" 2>"$d/mm2.index.log"
  [ -s "$d/bt2.1.bt2" ] || bowtie2-build --threads 4 "$fa" "$d/bt2" >"$d/bt2.index.log" 2>&1
  [ -s "$d/snap/Genome" ] || snap-aligner index "$fa" "$d/snap" >"$d/snap.index.log" 2>&1
}

# ---- one timed run ----------------------------------------------------------------------------
# run_aligner NAME GENOME THREADS -> writes $OUT/run/NAME.GENOME.tT.{sam,time,err}
run_aligner() {
  local name=$1 g=$2 t=$3 d=$OUT/$2.idx reads=$OUT/$2.reads.fq
  local base=$OUT/run/$name.$g.t$t
  mkdir -p "$OUT/run"
  local cmd
  case $name in
    ours) cmd=("$BIN" align "$d/ours.pidx" -p "$t" -1 "$reads") ;;
    bwa) cmd=(bwa mem -t "$t" "$d/bwa" "$reads") ;;
    minimap2) cmd=(minimap2 -ax sr -t "$t" "$d/mm2.mmi" "$reads") ;;
    bowtie2) cmd=(bowtie2 -p "$t" -x "$d/bt2" -U "$reads") ;;
    snap) cmd=(snap-aligner single "$d/snap" "$reads" -t "$t" -b- -o -sam -) ;;
  esac
  /usr/bin/time -v -o "$base.time" "${cmd[@]}" >"$base.sam" 2>"$base.err"
}

time_field() {  # time_field FILE PATTERN -> the value after the colon
  grep -F "$2" "$1" | head -1 | sed 's/.*: //'
}

wall_seconds() {  # h:mm:ss or m:ss.cc -> seconds
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$(time_field "$1" "Elapsed (wall clock)")"
}

cpu_seconds() {
  awk -v u="$(time_field "$1" "User time")" -v s="$(time_field "$1" "System time")" 'BEGIN { printf "%.2f", u + s }'
}

peak_mib() {
  awk -v k="$(time_field "$1" "Maximum resident set size")" 'BEGIN { printf "%.0f", k / 1024 }'
}

# Accuracy of the primary alignments (one line per read, so name-grouped).
score() {  # score BASE GENOME -> "mapped% correct% mapqM% mapqC%"
  local base=$1
  samtools view -h -F 0x900 "$base.sam" >"$base.primary.sam"
  "$BIN" check_single "$base.primary.sam" "$WIGGLE" "$READS" "$MIN_MAPQ" "$base.check" \
    >"$base.summary" 2>/dev/null
  rm -f "$base.primary.sam" "$base.check_wrong.fq" "$base.check_wrong.sam"
  local pct="s/.*(\\([0-9.]*\\)%).*/\\1/p"
  printf "%s %s %s %s" \
    "$(grep '^Total reads mapped:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total reads correct:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total mapq>=[0-9]* mapped:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total mapq>=[0-9]* correct:' "$base.summary" | sed -n "$pct")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

# ---- the run -------------------------------------------------------------------------------
results=$OUT/results.tsv
printf "genome\tthreads\taligner\twall_s\tcpu_s\tpeak_MiB\tmapped%%\tcorrect%%_of_mapped\tmapq>=%s_mapped%%\tmapq>=%s_correct%%\n" \
  "$MIN_MAPQ" "$MIN_MAPQ" >"$results"

for g in $GENOMES; do
  echo "== $g: genome, $READS reads, indexes" >&2
  prepare_genome "$g"
  if [ ! -s "$OUT/$g.reads.fq" ] || [ "$(($(wc -l <"$OUT/$g.reads.fq") / 4))" != "$READS" ]; then
    "$BIN" single_reads "$OUT/$g.fa" 100 "$READS" 1 0 >"$OUT/$g.reads.fq" 2>/dev/null
  fi
  build_indexes "$g"
  for t in $THREADS; do
    for name in ours $PEERS; do
      echo "   $g, $t thread(s): $name" >&2
      run_aligner "$name" "$g" "$t"
      base=$OUT/run/$name.$g.t$t
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n" "$g" "$t" "$name" "$(wall_seconds "$base.time")" \
        "$(cpu_seconds "$base.time")" "$(peak_mib "$base.time")" "$(score "$base" "$g" | tr ' ' '\t')" >>"$results"
    done
  done
done

# ---- report --------------------------------------------------------------------------------
echo
column -t -s $'\t' "$results"
echo
echo "Ours as a ratio to each peer (below 1: ours is faster / smaller):"
printf "%-8s %-7s %-9s %8s %8s %8s\n" genome threads peer wall cpu memory
tail -n +2 "$results" | while IFS=$'\t' read -r g t name wall cpu mem _; do
  [ "$name" = ours ] && continue
  ours=$(awk -F'\t' -v g="$g" -v t="$t" '$1 == g && $2 == t && $3 == "ours"' "$results")
  ow=$(cut -f4 <<<"$ours"); oc=$(cut -f5 <<<"$ours"); om=$(cut -f6 <<<"$ours")
  printf "%-8s %-7s %-9s %8s %8s %8s\n" "$g" "$t" "$name" "$(ratio "$ow" "$wall")" "$(ratio "$oc" "$cpu")" \
    "$(ratio "$om" "$mem")"
done
echo
for g in $GENOMES; do
  for t in $THREADS; do
    line=$(grep -h "Total index loading time" "$OUT/run/ours.$g.t$t.err" || true)
    echo "ours, $g, $t thread(s): ${line:-no index loading line}"
  done
done
