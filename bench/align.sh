#!/usr/bin/env bash
# Speed, memory and accuracy of `align` against BWA-MEM, minimap2 (-ax sr),
# Bowtie2 and SNAP, all in one run on the same simulated reads: single-end
# reads, read pairs of three library shapes, and reads over contig ends.
#
# For each genome (E. coli, and its four-fold concatenation with renamed
# chromosomes) it simulates READS 100-base reads with 1 % substitutions
# (single_reads), builds every aligner's index (untimed), then aligns at each
# thread count in THREADS under /usr/bin/time -v and scores the primary
# alignments with check_single. Our figures are printed as ratios to each peer.
# Paired: for each set of PAIR_SETS ("len:mean:sd", by default 2 x 100 from
# templates of 300 +- 50, 2 x 150 from 400 +- 60 and 2 x 250 from 600 +- 80),
# PAIRS pairs with 1 % substitutions (pair_reads) on each genome of
# PAIR_GENOMES (an entry "genome:count" takes count pairs instead: BWA-MEM
# spends minutes per thousand pairs on the four copies); ours with its
# defaults and with --infer_tlen, every peer with
# its defaults in its paired mode, scored by check_pair (unique correct pairs
# among them), the share of lines flagged properly paired, and per mate the
# wrong ones among MAPQ >= 20 with how many of those have a path beginning or
# ending with a gap, and among those with full confidence (MAPQ 60; Bowtie2's
# 42) (bench/mate_accuracy.awk); the report gives CPU time per
# pair and its ratio to each peer. Contigs: E. coli cut into CONTIGS contigs
# of CONTIG_LEN, CLIP_READS reads from the whole genome, ours with and without
# --clip_ends beside BWA-MEM (bench/contig_accuracy.awk).
#
#   bench/align.sh                       # 500 000 reads and pairs, 1 and 8 threads
#   READS=20000 PAIRS=20000 THREADS="1 4" bench/align.sh    # a quick run
#   ENDS=paired CLIP_READS= bench/align.sh                  # pairs only
#   ENDS=paired PAIR_GENOMES="ecoli kpn ecoli4:1000" PAIRS=100000 THREADS=8 bench/align.sh
#   QUICK=1 bench/align.sh               # ours alone, single-end on E. coli, 1 and 8 threads
#   QUICK=1 BASELINE=old/dunmere-basic bench/align.sh   # and an older build beside it
#
# Environment: READS, PAIRS, ENDS ("single paired"), THREADS, GENOMES ("ecoli
# ecoli4"; also "kpn", K. pneumoniae HS11286), PAIR_GENOMES (GENOMES),
# PAIR_SETS, CLIP_READS (100000; empty for none), CONTIGS (2000), CONTIG_LEN
# (2000), CLIP_THREADS (8), MIN_MAPQ (10), WIGGLE (10), OUT (out/bench-align),
# BIN (build/dunmere-basic), SIM (the binary that simulates, default BIN), K
# (22), TIMEOUT (seconds per aligner run, 1800: BWA-MEM and Bowtie2 crawl on
# the four identical copies, well under a thousand reads a minute), PEERS
# ("bwa minimap2 bowtie2 snap"; empty for ours alone), BASELINE (another build
# of ours, run as the peer "baseline"; its 1-thread SAM is compared with ours),
# QUICK (1: ENDS single, GENOMES ecoli, PEERS, GAP_SETS and CLIP_READS empty
# unless given).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${QUICK:-0}" = 1 ]; then
  ENDS=${ENDS:-single}
  GENOMES=${GENOMES-ecoli}
  PEERS=${PEERS-}
  GAP_SETS=${GAP_SETS-}
  CLIP_READS=${CLIP_READS-}
fi

READS=${READS:-500000}
PAIRS=${PAIRS:-500000}
ENDS=${ENDS:-"single paired"}
THREADS=${THREADS:-"1 8"}
GENOMES=${GENOMES-"ecoli ecoli4"}  # empty: no single-end part
MIN_MAPQ=${MIN_MAPQ:-10}
WIGGLE=${WIGGLE:-10}
OUT=${OUT:-out/bench-align}
BIN=${BIN:-build/dunmere-basic}
K=${K:-22}
TIMEOUT=${TIMEOUT:-1800}
ECOLI=${ECOLI:-../shared/data/ecoli_536.fna.gz}
KPN=${KPN:-../shared/data/kpneumoniae_hs11286.fna.xz}
PEERS=${PEERS-"bwa minimap2 bowtie2 snap"}
BASELINE=${BASELINE:-}

# ---- tools ------------------------------------------------------------------------------
need_install=()
for tool in $PEERS samtools; do
  [ "$tool" = snap ] && tool=snap-aligner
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
[ -f "$ECOLI" ] || { echo "no E. coli genome at $ECOLI (set ECOLI)" >&2; exit 1; }
ECOLI=$(realpath "$ECOLI")
[ -f "$KPN" ] && KPN=$(realpath "$KPN")

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
SIM=${SIM:-$BIN}
if [ -n "$BASELINE" ]; then
  BASELINE=$(cd "$(dirname "$BASELINE")" && pwd)/$(basename "$BASELINE")
  PEERS="baseline $PEERS"
fi
has_peer() { [[ " $PEERS " == *" $1 "* ]]; }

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
    kpn)
      [ -f "$KPN" ] || { echo "no K. pneumoniae genome at $KPN (set KPN)" >&2; exit 1; }
      xz -dc "$KPN" >"$fa" ;;
    *) echo "unknown genome $g" >&2; exit 1 ;;
  esac
}

build_indexes() {
  local g=$1 fa=$OUT/$1.fa d=$OUT/$1.idx
  mkdir -p "$d"
  [ -s "$d/ours.pidx" ] || "$BIN" index "$fa" "$K" "$d/ours.pidx" 2>"$d/ours.index.log"
  if has_peer bwa && [ ! -s "$d/bwa.bwt" ]; then bwa index -p "$d/bwa" "$fa" 2>"$d/bwa.index.log"; fi
  if has_peer minimap2 && [ ! -s "$d/mm2.mmi" ]; then minimap2 -x sr -d "$d/mm2.mmi" "$fa" 2>"$d/mm2.index.log"; fi
  if has_peer bowtie2 && [ ! -s "$d/bt2.1.bt2" ]; then
    bowtie2-build --threads 4 "$fa" "$d/bt2" >"$d/bt2.index.log" 2>&1
  fi
  if has_peer snap && [ ! -s "$d/snap/Genome" ]; then snap-aligner index "$fa" "$d/snap" >"$d/snap.index.log" 2>&1; fi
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
    baseline) cmd=("$BASELINE" align "$d/ours.pidx" -p "$t" -1 "$reads") ;;
    bwa) cmd=(bwa mem -t "$t" "$d/bwa" "$reads") ;;
    minimap2) cmd=(minimap2 -ax sr -t "$t" "$d/mm2.mmi" "$reads") ;;
    bowtie2) cmd=(bowtie2 -p "$t" -x "$d/bt2" -U "$reads") ;;
    snap) cmd=(snap-aligner single "$d/snap" "$reads" -t "$t" -b- -o -sam -) ;;
  esac
  # timeout runs under time, so the figures include the aligner it waited for.
  local status=0
  /usr/bin/time -v -o "$base.time" timeout "$TIMEOUT" "${cmd[@]}" >"$base.sam" 2>"$base.err" || status=$?
  [ "$status" = 0 ] || echo "   $name exited with status $status (124: over $TIMEOUT s)" >&2
  echo "$status" >"$base.status"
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
  case " $ENDS " in *" single "*) ;; *) break ;; esac
  echo "== $g: genome, $READS reads, indexes" >&2
  prepare_genome "$g"
  if [ ! -s "$OUT/$g.reads.fq" ] || [ "$(($(wc -l <"$OUT/$g.reads.fq") / 4))" != "$READS" ]; then
    "$SIM" single_reads "$OUT/$g.fa" 100 "$READS" 1 0 >"$OUT/$g.reads.fq" 2>/dev/null
  fi
  build_indexes "$g"
  for t in $THREADS; do
    for name in ours $PEERS; do
      echo "   $g, $t thread(s): $name" >&2
      run_aligner "$name" "$g" "$t"
      base=$OUT/run/$name.$g.t$t
      if [ "$(cat "$base.status")" != 0 ]; then
        printf "%s\t%s\t%s\tfailed(%s)\t-\t-\t-\t-\t-\t-\n" "$g" "$t" "$name" "$(cat "$base.status")" >>"$results"
        continue
      fi
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n" "$g" "$t" "$name" "$(wall_seconds "$base.time")" \
        "$(cpu_seconds "$base.time")" "$(peak_mib "$base.time")" "$(score "$base" "$g" | tr ' ' '\t')" >>"$results"
    done
  done
done

# ---- paired-end runs -------------------------------------------------------------------------
# Each entry of PAIR_SETS is "len:mean:sd": PAIRS pairs of 2 x len bases from
# templates of mean +- sd with 1 % substitutions (pair_reads), on every genome
# of PAIR_GENOMES. Ours runs with its defaults ("ours") and with --infer_tlen
# ("ours_infer"), every peer with its defaults.
PAIR_SETS=${PAIR_SETS-"100:300:50 150:400:60 250:600:80"}
PAIR_GENOMES=${PAIR_GENOMES-$GENOMES}

# run_pair_aligner NAME GENOME SET THREADS -> writes $OUT/run/NAME.GENOME.pSET.tT.{sam,time,err,status}
run_pair_aligner() {
  local name=$1 g=$2 set=$3 t=$4 d=$OUT/$2.idx r1=$OUT/$2.p$3_1.fq r2=$OUT/$2.p$3_2.fq
  local base=$OUT/run/$name.$g.p$set.t$t
  mkdir -p "$OUT/run"
  local cmd
  case $name in
    ours) cmd=("$BIN" align "$d/ours.pidx" -p "$t" -1 "$r1" -2 "$r2") ;;
    ours_infer) cmd=("$BIN" align "$d/ours.pidx" -p "$t" -1 "$r1" -2 "$r2" --infer_tlen) ;;
    baseline) cmd=("$BASELINE" align "$d/ours.pidx" -p "$t" -1 "$r1" -2 "$r2") ;;
    bwa) cmd=(bwa mem -t "$t" "$d/bwa" "$r1" "$r2") ;;
    minimap2) cmd=(minimap2 -ax sr -t "$t" "$d/mm2.mmi" "$r1" "$r2") ;;
    bowtie2) cmd=(bowtie2 -p "$t" -x "$d/bt2" -1 "$r1" -2 "$r2") ;;
    snap) cmd=(snap-aligner paired "$d/snap" "$r1" "$r2" -t "$t" -b- -o -sam -) ;;
  esac
  local status=0
  /usr/bin/time -v -o "$base.time" timeout "$TIMEOUT" "${cmd[@]}" >"$base.sam" 2>"$base.err" || status=$?
  [ "$status" = 0 ] || echo "   $name exited with status $status (124: over $TIMEOUT s)" >&2
  echo "$status" >"$base.status"
}

# Accuracy of the primary pair lines (both mates of a pair are adjacent), and
# per mate: wrong mates among those with MAPQ >= 20, and how many of those
# have a path beginning or ending with a gap (bench/mate_accuracy.awk).
score_pairs() {  # score_pairs BASE NAME -> "mapped% correct% uniq_correct mapqM% mapqC% proper% q20_mates q20_wrong edge top_mates top_wrong"
  local base=$1 top=60
  [ "$2" = bowtie2 ] && top=42  # Bowtie2's full confidence
  samtools view -h -F 0x900 "$base.sam" >"$base.primary.sam"
  "$BIN" check_pair "$base.primary.sam" "$WIGGLE" "$PAIRS" "$MIN_MAPQ" 0 "$base.check" \
    >"$base.summary" 2>/dev/null
  local proper mates
  proper=$(samtools view -c -f 2 -F 0x904 "$base.primary.sam")
  mates=$(awk -v min_mapq=20 -v top_mapq="$top" -v wiggle="$WIGGLE" -f bench/mate_accuracy.awk "$base.primary.sam")
  rm -f "$base.primary.sam" "$base.check_wrong.fq" "$base.check_wrong.sam" "$base.check.err"
  local pct="s/.*(\\([0-9.]*\\)%).*/\\1/p"
  printf "%s %s %s %s %s %s %s %s %s %s %s" \
    "$(grep '^Total reads mapped:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total reads correct:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total unique correct:' "$base.summary" | awk '{ print $4 }')" \
    "$(grep '^Total mapq>=[0-9]* mapped:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total mapq>=[0-9]* correct:' "$base.summary" | sed -n "$pct")" \
    "$(awk -v p="$proper" -v n="$PAIRS" 'BEGIN { printf "%.3f", 100 * p / (2 * n) }')" \
    "$(awk '{ print $4 }' <<<"$mates")" "$(awk '{ print $6 }' <<<"$mates")" "$(awk '{ print $9 }' <<<"$mates")" \
    "$(awk '{ print $11 }' <<<"$mates")" "$(awk '{ print $13 }' <<<"$mates")"
}

pair_results=$OUT/results_paired.tsv
printf "genome\tset\tthreads\taligner\twall_s\tcpu_s\tcpu_us_per_pair\tpeak_MiB\tmapped%%\tcorrect%%_of_mapped\tunique_correct\tmapq>=%s_mapped%%\tmapq>=%s_correct%%\tproper%%\tmates_q20\tmates_q20_wrong\twrong_edge_path\tmates_top_mapq\tmates_top_wrong\n" \
  "$MIN_MAPQ" "$MIN_MAPQ" >"$pair_results"

case " $ENDS " in *" paired "*) run_paired=1 ;; *) run_paired=0 ;; esac
all_pairs=$PAIRS
for entry in $PAIR_GENOMES; do
  [ "$run_paired" = 1 ] || break
  # "genome:count" runs count pairs per set on that genome instead of PAIRS.
  g=${entry%%:*}
  PAIRS=$all_pairs
  [ "$entry" != "$g" ] && PAIRS=${entry#*:}
  echo "== $g: genome, $PAIRS pairs per set ($PAIR_SETS), indexes" >&2
  prepare_genome "$g"
  build_indexes "$g"
  for set in $PAIR_SETS; do
    IFS=: read -r len mean sd <<<"$set"
    name_set=${len}_${mean}_${sd}
    if [ ! -s "$OUT/$g.p${name_set}_1.fq" ] || [ "$(($(wc -l <"$OUT/$g.p${name_set}_1.fq") / 4))" != "$PAIRS" ]; then
      "$SIM" pair_reads "$OUT/$g.fa" "$len" "$len" "$PAIRS" 1 "$mean" "$sd" 0 "$OUT/$g.p$name_set" >/dev/null 2>&1
    fi
    for t in $THREADS; do
      for name in ours ours_infer $PEERS; do
        echo "   $g, 2 x $len from $mean +- $sd, $t thread(s): $name" >&2
        run_pair_aligner "$name" "$g" "$name_set" "$t"
        base=$OUT/run/$name.$g.p$name_set.t$t
        if [ "$(cat "$base.status")" != 0 ]; then
          printf "%s\t%s\t%s\t%s\tfailed(%s)\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\n" "$g" "$set" "$t" "$name" \
            "$(cat "$base.status")" >>"$pair_results"
          continue
        fi
        cpu=$(cpu_seconds "$base.time")
        printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n" "$g" "$set" "$t" "$name" "$(wall_seconds "$base.time")" "$cpu" \
          "$(awk -v c="$cpu" -v n="$PAIRS" 'BEGIN { printf "%.1f", 1e6 * c / n }')" "$(peak_mib "$base.time")" \
          "$(score_pairs "$base" "$name" | tr ' ' '\t')" >>"$pair_results"
      done
      grep -h '^\[--infer_tlen\]' "$OUT/run/ours_infer.$g.p$name_set.t$t.err" | sed "s/^/   $g $set -p $t: /" >&2 || true
    done
  done
done
PAIRS=$all_pairs

# ---- reads over contig ends ------------------------------------------------------------------
# E. coli cut into CONTIGS contigs of CONTIG_LEN bases (the rest of each
# stretch of genome length / CONTIGS left out), CLIP_READS single-end reads of
# 100 bases simulated from the whole genome: ours by default and with
# --clip_ends, BWA-MEM with its defaults, scored by bench/contig_accuracy.awk
# against the reads' origin (CLIP_THREADS threads).
CONTIGS=${CONTIGS:-2000}
CONTIG_LEN=${CONTIG_LEN:-2000}
CLIP_READS=${CLIP_READS-100000}   # empty or 0: no contig runs
CLIP_THREADS=${CLIP_THREADS:-8}
clip_results=$OUT/results_contigs.tsv
if [ -n "$CLIP_READS" ] && [ "$CLIP_READS" != 0 ]; then
  echo "== contigs: E. coli in $CONTIGS contigs of $CONTIG_LEN, $CLIP_READS reads" >&2
  prepare_genome ecoli
  cfa=$OUT/contigs.fa
  if [ ! -s "$cfa" ]; then
    awk '/^>/ { next } { printf "%s", $0 }' "$OUT/ecoli.fa" |
      awk -v n="$CONTIGS" -v len="$CONTIG_LEN" '{ stride = int(length($0) / n)
        for (i = 0; i < n; i++) { s = i * stride; printf ">ctg%d_%d\n", i, s + 1; seq = substr($0, s + 1, len)
          for (j = 1; j <= length(seq); j += 60) print substr(seq, j, 60) } }' >"$cfa"
  fi
  cd_=$OUT/contigs.idx
  mkdir -p "$cd_"
  [ -s "$cd_/ours.pidx" ] || "$BIN" index "$cfa" "$K" "$cd_/ours.pidx" 2>"$cd_/ours.index.log"
  [ -s "$cd_/bwa.bwt" ] || bwa index -p "$cd_/bwa" "$cfa" 2>"$cd_/bwa.index.log"
  creads=$OUT/contigs.reads.fq
  if [ ! -s "$creads" ] || [ "$(($(wc -l <"$creads") / 4))" != "$CLIP_READS" ]; then
    "$SIM" single_reads "$OUT/ecoli.fa" 100 "$CLIP_READS" 1 0 >"$creads" 2>/dev/null
  fi
  mkdir -p "$OUT/run"
  printf "aligner\tcpu_s\tresult\n" >"$clip_results"
  for name in ours ours_clip bwa; do
    base=$OUT/run/$name.contigs.t$CLIP_THREADS
    case $name in
      ours) cmd=("$BIN" align "$cd_/ours.pidx" -p "$CLIP_THREADS" -1 "$creads") ;;
      ours_clip) cmd=("$BIN" align "$cd_/ours.pidx" -p "$CLIP_THREADS" -1 "$creads" --clip_ends) ;;
      bwa) cmd=(bwa mem -t "$CLIP_THREADS" "$cd_/bwa" "$creads") ;;
    esac
    echo "   contigs: $name" >&2
    /usr/bin/time -v -o "$base.time" "${cmd[@]}" >"$base.sam" 2>"$base.err"
    printf "%s\t%s\t%s\n" "$name" "$(cpu_seconds "$base.time")" \
      "$(samtools view -F 0x900 "$base.sam" | awk -v wiggle="$WIGGLE" -v min_mapq=20 -f bench/contig_accuracy.awk)" \
      >>"$clip_results"
  done
fi

# ---- report --------------------------------------------------------------------------------
if [ "$(wc -l <"$results")" -gt 1 ]; then
echo
column -t -s $'\t' "$results"
echo
echo "Ours as a ratio to each peer (below 1: ours is faster / smaller):"
printf "%-8s %-7s %-9s %8s %8s %8s\n" genome threads peer wall cpu memory
tail -n +2 "$results" | while IFS=$'\t' read -r g t name wall cpu mem _; do
  [ "$name" = ours ] && continue
  case $wall in failed*) continue ;; esac
  ours=$(awk -F'\t' -v g="$g" -v t="$t" '$1 == g && $2 == t && $3 == "ours"' "$results")
  ow=$(cut -f4 <<<"$ours"); oc=$(cut -f5 <<<"$ours"); om=$(cut -f6 <<<"$ours")
  case $ow in failed*) continue ;; esac
  printf "%-8s %-7s %-9s %8s %8s %8s\n" "$g" "$t" "$name" "$(ratio "$ow" "$wall")" "$(ratio "$oc" "$cpu")" \
    "$(ratio "$om" "$mem")"
done
echo
for g in $GENOMES; do
  for t in $THREADS; do
    for name in ours ${BASELINE:+baseline}; do
      line=$(grep -h "Total index loading time" "$OUT/run/$name.$g.t$t.err" || true)
      echo "$name, $g, $t thread(s): ${line:-no index loading line}"
    done
  done
  if [ -n "$BASELINE" ] && [[ " $THREADS " == *" 1 "* ]]; then
    if cmp -s "$OUT/run/ours.$g.t1.sam" "$OUT/run/baseline.$g.t1.sam"; then
      echo "$g, 1 thread: SAM identical to the baseline's"
    else
      echo "$g, 1 thread: SAM DIFFERS from the baseline's"
    fi
  fi
done
fi

if [ "$(wc -l <"$pair_results")" -gt 1 ]; then
  echo
  echo "Read pairs (sets len:mean:sd; unique_correct counts pairs, mates_* count mates):"
  column -t -s $'\t' "$pair_results"
  echo
  echo "Pairs, ours (and ours_infer) as a ratio to each peer (below 1: ours is faster / smaller):"
  printf "%-8s %-11s %-7s %-10s %-9s %8s %13s %8s\n" genome set threads ours peer wall cpu_per_pair memory
  tail -n +2 "$pair_results" | while IFS=$'\t' read -r g set t name wall cpu _ mem _; do
    case $name in ours | ours_infer) continue ;; esac
    case $wall in failed*) continue ;; esac
    for mine in ours ours_infer; do
      row=$(awk -F'\t' -v g="$g" -v s="$set" -v t="$t" -v a="$mine" '$1 == g && $2 == s && $3 == t && $4 == a' \
        "$pair_results")
      ow=$(cut -f5 <<<"$row"); oc=$(cut -f6 <<<"$row"); om=$(cut -f8 <<<"$row")
      case $ow in failed* | "") continue ;; esac
      printf "%-8s %-11s %-7s %-10s %-9s %8s %13s %8s\n" "$g" "$set" "$t" "$mine" "$name" "$(ratio "$ow" "$wall")" \
        "$(ratio "$oc" "$cpu")" "$(ratio "$om" "$mem")"
    done
  done
fi

if [ -s "$clip_results" ]; then
  echo
  echo "Reads over contig ends (E. coli in $CONTIGS contigs of $CONTIG_LEN):"
  column -t -s $'\t' "$clip_results"
fi

# ---- gapped reads --------------------------------------------------------------------------------
# Reads with gaps, on E. coli: GAP_READS 100-base reads with 1 % substitutions
# from gap_reads for each entry "num_gaps:gap_len" of GAP_SETS (negative lengths
# are insertions), every aligner with GAP_THREADS threads. Reported per set: CPU
# time, "Total unique correct" of check_single, the share of mapped reads whose
# CIGAR has an I or a D, and (ours) the NM and MD values samtools calmd disputes.
#
#   GENOMES= GAP_READS=5000 bench/align.sh     # the gapped reads only
#   GAP_SETS= bench/align.sh                   # without them
#
# Environment: GAP_READS (20000), GAP_THREADS (1), GAP_SETS ("1:-10 1:-5 1:-2
# 1:2 1:5 1:10 2:-10 2:-5 2:-2 2:2 2:5 2:10").
GAP_READS=${GAP_READS:-20000}
GAP_THREADS=${GAP_THREADS:-1}
GAP_SETS=${GAP_SETS-"1:-10 1:-5 1:-2 1:2 1:5 1:10 2:-10 2:-5 2:-2 2:2 2:5 2:10"}

gap_cigar_share() {  # gap_cigar_share SAM -> % of mapped primary records with an I or D
  samtools view -F 0x904 "$1" | awk -F'\t' '{ n++; if ($6 ~ /[ID]/) g++ } END { printf "%.2f", n ? 100 * g / n : 0 }'
}

calmd_disputes() {  # calmd_disputes SAM -> lines samtools calmd writes for NM or MD values it computes otherwise
  samtools calmd "$1" "$OUT/ecoli.fa" 2>&1 >/dev/null | grep -c . || true
}

if [ -n "$GAP_SETS" ]; then
  echo "== gapped reads: ecoli, $GAP_READS reads per set, $GAP_THREADS thread(s)" >&2
  prepare_genome ecoli
  build_indexes ecoli
  [ -s "$OUT/ecoli.fa.fai" ] || samtools faidx "$OUT/ecoli.fa"
  gap_results=$OUT/gapped.tsv
  printf "gaps\taligner\twall_s\tcpu_s\tmapped%%\tunique_correct%%\tgap_cigar%%_of_mapped\tcalmd_disputes\n" \
    >"$gap_results"
  for set in $GAP_SETS; do
    n=${set%%:*} len=${set#*:}
    # Each set runs as a genome of its own name that shares the E. coli indexes.
    g=ecoli.gaps${n}x${len}
    [ -e "$OUT/$g.idx" ] || ln -s ecoli.idx "$OUT/$g.idx"
    if [ ! -s "$OUT/$g.reads.fq" ] || [ "$(($(wc -l <"$OUT/$g.reads.fq") / 4))" != "$GAP_READS" ]; then
      "$BIN" gap_reads "$OUT/ecoli.fa" 100 "$GAP_READS" 1 "$n" "$len" >"$OUT/$g.reads.fq" 2>/dev/null
    fi
    for name in ours $PEERS; do
      echo "   $n gap(s) of $len: $name" >&2
      run_aligner "$name" "$g" "$GAP_THREADS"
      base=$OUT/run/$name.$g.t$GAP_THREADS
      if [ "$(cat "$base.status")" != 0 ]; then
        printf "%s\t%s\tfailed(%s)\t-\t-\t-\t-\t-\n" "$set" "$name" "$(cat "$base.status")" >>"$gap_results"
        continue
      fi
      samtools view -h -F 0x900 "$base.sam" >"$base.primary.sam"
      "$BIN" check_single "$base.primary.sam" "$WIGGLE" "$GAP_READS" "$MIN_MAPQ" "$base.check" \
        >"$base.summary" 2>/dev/null
      pct="s/.*(\\([0-9.]*\\)%).*/\\1/p"
      md=-
      [ "$name" = ours ] && md=$(calmd_disputes "$base.sam")
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n" "$set" "$name" "$(wall_seconds "$base.time")" \
        "$(cpu_seconds "$base.time")" "$(grep '^Total reads mapped:' "$base.summary" | sed -n "$pct")" \
        "$(grep '^Total unique correct:' "$base.summary" | sed -n "$pct")" "$(gap_cigar_share "$base.primary.sam")" \
        "$md" >>"$gap_results"
      rm -f "$base.primary.sam" "$base.check_wrong.fq" "$base.check_wrong.sam"
    done
  done
  echo
  echo "Gapped reads (num_gaps:gap_len; negative lengths are insertions):"
  column -t -s $'\t' "$gap_results"
  echo
  echo "All gapped sets together (CPU seconds, mean unique correct):"
  for name in ours $PEERS; do
    awk -F'\t' -v a="$name" '$2 == a && $4 != "-" { c += $4; u += $6; k++ }
      END { printf "%-9s %8.2f %9.3f%%\n", a, c, k ? u / k : 0 }' "$gap_results"
  done
fi
