#!/usr/bin/env bash
# What we cost at human scale, beside the peers: on synthetic human-like
# genomes (bench/synth_genome.sh) of each size asked for, all in one run on
# the same files:
#  - index build: wall time and peak memory (/usr/bin/time -v) of ours
#    (index -I 1 and -I 3, k 22), minimap2 (-x sr -d), bwa index,
#    snap-aligner index and bowtie2-build;
#  - index load: our driver's own timer, minimap2's and SNAP's own reports,
#    and for every aligner the wall and CPU time of a run on LOAD_PAIRS pairs;
#  - PAIRS simulated 2 x 100 pairs (pair_reads: templates of 300 +- 50,
#    1 % substitutions, 1 % random pairs), aligned at each thread count of
#    THREADS by ours, minimap2 (-ax sr), BWA-MEM, SNAP (paired) and Bowtie2:
#    CPU time per pair (user + sys over pairs; "net" without the load run's
#    CPU), peak memory, and accuracy from our check_pair on the primary lines;
#  - loads and alignments run ROUNDS times in turn (medians reported), each
#    from an index read into the page cache just before (WARM_CACHE), and
#    every measured step in memory the host backs already (WARM_MEMORY).
# A step whose predicted peak memory is over MEM_LIMIT_GB, or whose predicted
# time is over TIMEOUT, is skipped with the reason; predictions extrapolate the
# figures measured at smaller sizes (see predict), or use a fixed
# bytes-per-base table before any measurement. Every step also runs under
# timeout TIMEOUT. Genomes, reads and indexes are kept in OUT and reused (an
# index with the figures of its build); REBUILD=1 builds the indexes again.
# The tables cover every size measured in OUT so far, with ratios ours / peer,
# and gnuplot draws them against genome size into OUT/scale.png.
#
#   bench/scale.sh                   # 100M and 400M, 500 000 pairs, 1 and 8 threads
#   bench/scale.sh 3G                # the human size (needs about 16 GB for our index build)
#   QUICK=1 bench/scale.sh           # 100M, 50 000 pairs: trying the script
#   PEERS="minimap2" THREADS=8 bench/scale.sh 100M
#
# Environment: PAIRS (500000; QUICK=1: 50000), THREADS ("1 8"), INDEX_THREADS
# (8: bwa has none, minimap2, SNAP and bowtie2-build use them), PEERS
# ("minimap2 bwa snap bowtie2"; empty for ours alone), MODES ("1 3": our index
# modes built), ALIGN_MODE (1: the index ours aligns with), OUR_OPTS ("-i 550
# -m 300"), MEM_LIMIT_GB (12), TIMEOUT (3600 s per step), LOAD_PAIRS (100),
# MIN_MAPQ (10), WIGGLE (10), OUT (out/bench-scale), BIN (build/dunmere-basic),
# K (22), JOBS (6, for building), KEEP_SAM (0: SAM files are removed once
# scored), REBUILD (0), ROUNDS (1), WARM_CACHE (1; 0: the index files are
# left as the page cache has them), WARM_MEMORY (1; 0: no memory is touched
# before a step), REPORT_ONLY (1: only the tables and the
# plot of what OUT holds), PLAN_ONLY (1: only the predicted memory and time of
# each step and whether it would run).
set -euo pipefail
cd "$(dirname "$0")/.."

QUICK=${QUICK:-0}
if [ $# -gt 0 ]; then
  SIZES="$*"
elif [ "$QUICK" = 1 ]; then
  SIZES=100M
else
  SIZES="100M 400M"
fi
[ "$QUICK" = 1 ] && PAIRS=${PAIRS:-50000}
PAIRS=${PAIRS:-500000}
THREADS=${THREADS:-"1 8"}
INDEX_THREADS=${INDEX_THREADS:-8}
PEERS=${PEERS-"minimap2 bwa snap bowtie2"}
MODES=${MODES:-"1 3"}
ALIGN_MODE=${ALIGN_MODE:-1}
OUR_OPTS=${OUR_OPTS:-"-i 550 -m 300"}
MEM_LIMIT_GB=${MEM_LIMIT_GB:-12}
TIMEOUT=${TIMEOUT:-3600}
LOAD_PAIRS=${LOAD_PAIRS:-100}
MIN_MAPQ=${MIN_MAPQ:-10}
WIGGLE=${WIGGLE:-10}
OUT=${OUT:-out/bench-scale}
BIN=${BIN:-build/dunmere-basic}
K=${K:-22}
JOBS=${JOBS:-6}
KEEP_SAM=${KEEP_SAM:-0}
REBUILD=${REBUILD:-0}
ROUNDS=${ROUNDS:-1}
WARM_CACHE=${WARM_CACHE:-1}
WARM_MEMORY=${WARM_MEMORY:-1}
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number" >&2; exit 2; }
ALIGNERS="ours $PEERS"

# ---- tools ------------------------------------------------------------------------------
need=()
for tool in $PEERS samtools gnuplot; do
  case $tool in
    snap) command -v snap-aligner >/dev/null || need+=(snap-aligner) ;;
    bowtie2) command -v bowtie2 >/dev/null || need+=(bowtie2) ;;
    *) command -v "$tool" >/dev/null || need+=("$tool") ;;
  esac
done
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "missing: ${need[*]} (apt-get install them, or run as root)" >&2
    exit 1
  fi
fi
if [ ! -x "$BIN" ]; then
  cmake -S . -B "$(dirname "$BIN")" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$(dirname "$BIN")" --target dunmere-basic -j"$JOBS" >/dev/null
fi
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")

bases_of() {  # 100M -> 100000000 (k, M, G are powers of 1000)
  awk -v s="$1" 'BEGIN { u = substr(s, length(s)); n = s + 0
    if (u == "k" || u == "K") n *= 1e3; else if (u == "M") n *= 1e6; else if (u == "G") n *= 1e9
    printf "%.0f", n }'
}

# ---- measuring ------------------------------------------------------------------------------
time_field() { grep -F "$2" "$1" | head -1 | sed 's/.*: //'; }
wall_seconds() {
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' \
    <<<"$(time_field "$1" "Elapsed (wall clock)")"
}
cpu_seconds() {
  awk -v u="$(time_field "$1" "User time")" -v s="$(time_field "$1" "System time")" 'BEGIN { printf "%.2f", u + s }'
}
peak_mib() { awk -v k="$(time_field "$1" "Maximum resident set size")" 'BEGIN { printf "%.0f", k / 1024 }'; }

# run_measured BASE STDOUT CMD... : runs under time and timeout; BASE.{time,err,status}
run_measured() {
  local base=$1 stdout=$2 status=0
  shift 2
  /usr/bin/time -v -o "$base.time" timeout "$TIMEOUT" "$@" >"$stdout" 2>"$base.err" || status=$?
  echo "$status" >"$base.status"
  [ "$status" = 0 ] || echo "   exited with status $status$([ "$status" = 124 ] && echo ", over $TIMEOUT s"): $*" >&2
}

# all_rounds_ok BASE: every round of BASE ran and exited 0.
all_rounds_ok() {
  local r
  for r in $(seq "$ROUNDS"); do [ "$(cat "$1.r$r.status" 2>/dev/null)" = 0 ] || return 1; done
}

# over_rounds BASE FIGURE [ARG]: the median over the rounds of FIGURE (a
# function given BASE.rN.time, or ARG and BASE.rN.err); "-" when none has it.
over_rounds() {
  local base=$1 figure=$2 r
  shift 2
  for r in $(seq "$ROUNDS"); do
    if [ $# -gt 0 ]; then "$figure" "$@" "$base.r$r.err"; else "$figure" "$base.r$r.time"; fi
    echo
  done | awk 'NF { v[++n] = $1 } END {
    if (n == 0) { print "-"; exit }
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
    print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }'
}

# What a run read from the disk (not from the page cache), in MiB.
disk_read_mib() { awk -v b="$(time_field "$1" "File system inputs")" 'BEGIN { printf "%.0f", b * 512 / 1048576 }'; }

# Measured costs, one line per step and size: step bases wall_s peak_MiB
# pairs (0 for steps without reads).
COSTS=$OUT/costs.tsv
touch "$COSTS"
record_cost() {  # record_cost STEP BASES TIMEFILE [PAIRS]
  awk -v s="$1" -v b="$2" '!($1 == s && $2 == b)' "$COSTS" >"$COSTS.new"
  printf "%s\t%s\t%s\t%s\t%s\n" "$1" "$2" "$(wall_seconds "$3")" "$(peak_mib "$3")" "${4:-0}" >>"$COSTS.new"
  mv "$COSTS.new" "$COSTS"
}

# Bytes per genome base of each step before anything is measured: guesses on
# the safe side from the human figures the tools publish, and our index's
# 12 bytes per entry while building.
default_bytes_per_base() {
  case $1 in
    index.ours1) echo 5 ;; index.ours3) echo 9 ;; index.minimap2) echo 4 ;; index.bwa) echo 6 ;;
    index.snap) echo 20 ;; index.bowtie2) echo 4 ;;
    align.ours*) echo 4 ;; align.minimap2*) echo 3 ;; align.bwa*) echo 2 ;; align.snap*) echo 16 ;;
    align.bowtie2*) echo 2 ;; *) echo 2 ;;
  esac
}

# predict STEP BASES -> "MiB seconds" (seconds 0 when nothing is known).
# Memory follows the line through the two largest smaller sizes measured (a
# fixed part and a part per base), or is proportional to the size when only
# one was; an index build's time grows with the size, an alignment's time per
# pair with its square root. Both get a margin.
predict() {
  local step=$1 bases=$2 kind=${1%%.*}
  awk -F'\t' -v s="$step" -v b="$bases" -v bpb="$(default_bytes_per_base "$step")" -v kind="$kind" -v pairs="$PAIRS" '
    $1 == s && $2 < b {
      if ($2 > b1) { b2 = b1; p2 = p1; b1 = $2; w1 = $3; p1 = $4; n1 = $5 }
      else if ($2 > b2) { b2 = $2; p2 = $4 }
    }
    END {
      if (b1 == 0) { printf "%.0f 0\n", b * bpb / 1048576; exit }
      r = b / b1
      peak = b2 > 0 ? p1 + (p1 - p2) / (b1 - b2) * (b - b1) : p1 * r
      if (peak < p1) peak = p1
      if (kind == "index" || n1 == 0) t = w1 * r * 1.2
      else t = w1 * pairs / n1 * sqrt(r) * 1.2
      printf "%.0f %.0f\n", peak * 1.1, t
    }' "$COSTS"
}

# fits STEP BASES [memory] -> true, or false with the reason on stdout; with
# "memory" the time is not predicted (runs on a handful of pairs).
fits() {
  local mib secs
  read -r mib secs < <(predict "$1" "$2")
  if [ "$mib" -gt $((MEM_LIMIT_GB * 1024)) ]; then
    echo "predicted peak $((mib / 1024)) GiB > MEM_LIMIT_GB $MEM_LIMIT_GB"
    return 1
  fi
  if [ "${3:-}" != memory ] && [ "$secs" -gt "$TIMEOUT" ]; then
    echo "predicted $((secs / 60)) min > TIMEOUT $((TIMEOUT / 60)) min"
    return 1
  fi
}

# ---- genome and reads -----------------------------------------------------------------------
make_genome() {  # make_genome SIZE -> path; generation timed once
  local size=$1 fa=$OUT/genomes/synth_$1.fa
  mkdir -p "$OUT/genomes"
  if [ ! -s "$fa" ]; then
    echo "== $size: genome" >&2
    run_measured "$OUT/genomes/synth_$size.make" /dev/null bench/synth_genome.sh "$size" "$fa"
    [ "$(cat "$OUT/genomes/synth_$size.make.status")" = 0 ] || { cat "$OUT/genomes/synth_$size.make.err" >&2; exit 1; }
    record_cost genome "$(bases_of "$size")" "$OUT/genomes/synth_$size.make.time"
  fi
  echo "$fa"
}

make_pairs() {  # make_pairs SIZE GENOME
  local dir=$OUT/$1
  if [ ! -s "$dir/pairs_1.fq" ] || [ "$(($(wc -l <"$dir/pairs_1.fq") / 4))" != "$PAIRS" ]; then
    echo "== $1: $PAIRS pairs" >&2
    "$BIN" pair_reads "$2" 100 100 "$PAIRS" 1 300 50 1 "$dir/pairs" >/dev/null 2>&1
    head -n $((4 * LOAD_PAIRS)) "$dir/pairs_1.fq" >"$dir/load_1.fq"
    head -n $((4 * LOAD_PAIRS)) "$dir/pairs_2.fq" >"$dir/load_2.fq"
  fi
}

# ---- indexes ----------------------------------------------------------------------------------
index_tools() {
  local tools=""
  for mode in $MODES; do tools+=" ours$mode"; done
  echo "$tools $PEERS"
}

index_files() {  # index_files TOOL DIR -> what the aligner is given (and what du measures)
  case $1 in
    ours*) echo "$2/$1.pidx" ;;
    minimap2) echo "$2/mm2.mmi" ;;
    bwa) echo "$2/bwa" ;;
    snap) echo "$2/snap" ;;
    bowtie2) echo "$2/bt2" ;;
  esac
}

index_command() {  # index_command TOOL GENOME DIR
  local target
  target=$(index_files "$1" "$3")
  case $1 in
    ours*) echo "$BIN" index -I "${1#ours}" "$2" "$K" "$target" ;;
    minimap2) echo minimap2 -x sr -t "$INDEX_THREADS" -d "$target" "$2" ;;
    bwa) echo bwa index -p "$target" "$2" ;;
    snap) echo snap-aligner index "$2" "$target" -t"$INDEX_THREADS" ;;
    bowtie2) echo bowtie2-build --threads "$INDEX_THREADS" "$2" "$target" ;;
  esac
}

build_index() {  # build_index SIZE GENOME TOOL
  local size=$1 genome=$2 tool=$3 dir=$OUT/$1/idx base=$OUT/$1/log/index.$3 reason
  mkdir -p "$dir" "$OUT/$1/log"
  if [ "$REBUILD" != 1 ] && [ "$(cat "$base.status" 2>/dev/null)" = 0 ]; then return; fi
  if ! reason=$(fits "index.$tool" "$(bases_of "$size")"); then
    echo "skip: $reason" >"$base.status"
    echo "   $tool index skipped: $reason" >&2
    return
  fi
  echo "   $size: index $tool" >&2
  warm_memory "index.$tool" "$(bases_of "$size")"
  # shellcheck disable=SC2046
  run_measured "$base" "$base.out" $(index_command "$tool" "$genome" "$dir")
  [ "$(cat "$base.status")" = 0 ] && record_cost "index.$tool" "$(bases_of "$size")" "$base.time"
}

index_ok() { [ "$(cat "$OUT/$1/log/index.$2.status" 2>/dev/null)" = 0 ]; }

index_mib() {  # index_mib SIZE TOOL -> size on disk
  local target
  target=$(index_files "$2" "$OUT/$1/idx")
  du -cm "$target"* 2>/dev/null | tail -1 | cut -f1
}

# Reads an aligner's index files once, so that its runs load them from the
# page cache, not from the disk: this machine's memory manager evicts files
# that have not been read for a while, and the disk reads about 1 GB/s, so a
# cold 3 Gb index would time the disk rather than the aligner.
warm_index() {  # warm_index ALIGNER SIZE
  [ "$WARM_CACHE" = 1 ] || return 0
  local target
  target=$(index_files "$(index_of_aligner "$1")" "$OUT/$2/idx")
  find "$target"* -type f -exec cat {} + >/dev/null 2>&1 || true
}

# Touches as much fresh memory as a step is predicted to take, and frees it,
# just before the step runs. On a virtual machine whose host takes back the
# memory the guest frees (free page reporting: a few seconds after), the
# first touch of such a page costs a host fault, about 1.4 s of system time
# per GiB here, charged to whichever program touches it first. Without this,
# a step's time would depend on how much memory the step before it freed and
# how long ago. The touch leaves room for what the page cache must keep (the
# index files just read) and 1 GiB besides.
warm_memory() {  # warm_memory STEP BASES [KEEP_MIB]
  [ "$WARM_MEMORY" = 1 ] || return 0
  local mib secs room
  read -r mib secs < <(predict "$1" "$2")
  room=$(awk -v keep="${3:-0}" '/^MemAvailable:/ { printf "%d", $2 / 1024 - keep - 1024 }' /proc/meminfo)
  [ "$mib" -le "$room" ] || mib=$room
  [ "$mib" -gt 0 ] || return 0
  dd if=/dev/zero of=/dev/null bs="${mib}M" count=1 iflag=fullblock 2>/dev/null || true
}

# Both warm-ups before an aligner's measured run, the memory's sparing the
# index files the first has just read.
warm_for() {  # warm_for ALIGNER SIZE STEP
  warm_index "$1" "$2"
  warm_memory "$3" "$(bases_of "$2")" "$(index_mib "$2" "$(index_of_aligner "$1")")"
}

# ---- alignment ---------------------------------------------------------------------------------
index_of_aligner() { [ "$1" = ours ] && echo "ours$ALIGN_MODE" || echo "$1"; }

align_command() {  # align_command ALIGNER SIZE THREADS R1 R2
  local idx
  idx=$(index_files "$(index_of_aligner "$1")" "$OUT/$2/idx")
  # shellcheck disable=SC2086
  case $1 in
    ours) echo "$BIN" align "$idx" -p "$3" $OUR_OPTS -1 "$4" -2 "$5" ;;
    minimap2) echo minimap2 -ax sr -t "$3" "$idx" "$4" "$5" ;;
    bwa) echo bwa mem -t "$3" "$idx" "$4" "$5" ;;
    snap) echo snap-aligner paired "$idx" "$4" "$5" -t "$3" -b- -o -sam - ;;
    bowtie2) echo bowtie2 -p "$3" -x "$idx" -1 "$4" -2 "$5" ;;
  esac
}

# The aligner's own index-loading figure, when it prints one.
self_load_seconds() {  # self_load_seconds ALIGNER ERRFILE
  case $1 in
    ours) sed -n 's/^Total index loading time: \([0-9.e+-]*\)s\.$/\1/p' "$2" | head -1 ;;
    minimap2) sed -n 's/^\[M::main::\([0-9.]*\)\*[0-9.]*\] loaded\/built the index.*/\1/p' "$2" | head -1 ;;
    snap) sed -n 's/^Loading index from directory\.\.\. *\([0-9.]*\)s.*/\1/p' "$2" | head -1 ;;
  esac
}

# Accuracy of the primary lines (both mates of a pair adjacent).
score_pairs() {  # score_pairs BASE -> "mapped% correct% mapqM% mapqC% proper%"
  local base=$1 proper
  samtools view -h -F 0x900 "$base.sam" >"$base.primary.sam"
  "$BIN" check_pair "$base.primary.sam" "$WIGGLE" "$PAIRS" "$MIN_MAPQ" 0 "$base.check" >"$base.summary" 2>/dev/null
  proper=$(samtools view -c -f 2 -F 0x904 "$base.primary.sam")
  rm -f "$base.primary.sam" "$base.check_wrong.fq" "$base.check_wrong.sam" "$base.check.err"
  [ "$KEEP_SAM" = 1 ] || rm -f "$base.sam"
  local pct="s/.*(\\([0-9.]*\\)%).*/\\1/p"
  printf "%s %s %s %s %s" \
    "$(grep '^Total reads mapped:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total reads correct:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total mapq>=[0-9]* mapped:' "$base.summary" | sed -n "$pct")" \
    "$(grep '^Total mapq>=[0-9]* correct:' "$base.summary" | sed -n "$pct")" \
    "$(awk -v p="$proper" -v n="$PAIRS" 'BEGIN { printf "%.3f", 100 * p / (2 * n) }')"
}

# One size: the tables' lines go to OUT/SIZE/{index,load,align}.tsv.
run_size() {
  local size=$1 genome bases dir=$OUT/$1
  bases=$(bases_of "$size")
  mkdir -p "$dir/run" "$dir/log"
  genome=$(make_genome "$size")
  make_pairs "$size" "$genome"
  printf "commit %s, %s, %s pairs\n" "$(git rev-parse --short HEAD 2>/dev/null || echo -)" "$(date -u +%Y-%m-%d)" \
    "$PAIRS" >"$dir/meta"

  echo "== $size: indexes" >&2
  printf "size\ttool\twall_s\tpeak_MiB\tindex_MiB\tstatus\n" >"$dir/index.tsv"
  for tool in $(index_tools); do
    build_index "$size" "$genome" "$tool"
    local base=$dir/log/index.$tool
    if index_ok "$size" "$tool"; then
      printf "%s\t%s\t%s\t%s\t%s\tok\n" "$size" "$tool" "$(wall_seconds "$base.time")" "$(peak_mib "$base.time")" \
        "$(index_mib "$size" "$tool")" >>"$dir/index.tsv"
    else
      printf "%s\t%s\t-\t-\t-\t%s\n" "$size" "$tool" "$(cat "$base.status")" >>"$dir/index.tsv"
    fi
  done

  # Each round runs every load and every alignment once, in turn, so that a
  # slow spell of this machine falls on all aligners alike; the tables hold
  # each figure's median over the rounds, the accuracy that of the first.
  local r name t
  for r in $(seq "$ROUNDS"); do
    echo "== $size: index load ($LOAD_PAIRS pairs, 1 thread)$([ "$ROUNDS" -gt 1 ] && echo ", round $r of $ROUNDS")" >&2
    for name in $ALIGNERS; do
      index_ok "$size" "$(index_of_aligner "$name")" || continue
      fits "align.$name" "$bases" memory >/dev/null || continue
      warm_for "$name" "$size" "align.$name"
      # shellcheck disable=SC2046
      run_measured "$dir/run/load.$name.r$r" /dev/null \
        $(align_command "$name" "$size" 1 "$dir/load_1.fq" "$dir/load_2.fq")
    done
    for t in $THREADS; do
      for name in $ALIGNERS; do
        local base=$dir/run/$name.t$t.r$r reason
        index_ok "$size" "$(index_of_aligner "$name")" || continue
        if ! reason=$(fits "align.$name.t$t" "$bases"); then
          [ "$r" = 1 ] && echo "   $name, $t thread(s) skipped: $reason" >&2
          continue
        fi
        echo "   $size, $t thread(s): $name" >&2
        warm_for "$name" "$size" "align.$name.t$t"
        # shellcheck disable=SC2046
        run_measured "$base" "$base.sam" $(align_command "$name" "$size" "$t" "$dir/pairs_1.fq" "$dir/pairs_2.fq")
        [ "$r" = 1 ] || rm -f "$base.sam"
      done
    done
  done

  printf "size\taligner\tself_reported_s\twall_s\tcpu_s\tpeak_MiB\tdisk_read_MiB\tstatus\n" >"$dir/load.tsv"
  for name in $ALIGNERS; do
    local base=$dir/run/load.$name reason
    if ! index_ok "$size" "$(index_of_aligner "$name")"; then
      printf "%s\t%s\t-\t-\t-\t-\t-\tno index\n" "$size" "$name" >>"$dir/load.tsv"
      continue
    fi
    if ! reason=$(fits "align.$name" "$bases" memory); then
      printf "%s\t%s\t-\t-\t-\t-\t-\tskip: %s\n" "$size" "$name" "$reason" >>"$dir/load.tsv"
      continue
    fi
    if ! all_rounds_ok "$base"; then
      printf "%s\t%s\t-\t-\t-\t-\t-\tfailed\n" "$size" "$name" >>"$dir/load.tsv"
      continue
    fi
    printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\tok\n" "$size" "$name" \
      "$(over_rounds "$base" self_load_seconds "$name")" "$(over_rounds "$base" wall_seconds)" \
      "$(over_rounds "$base" cpu_seconds)" "$(over_rounds "$base" peak_mib)" \
      "$(over_rounds "$base" disk_read_mib)" >>"$dir/load.tsv"
  done

  printf "size\tthreads\taligner\twall_s\tcpu_s\tcpu_us_per_pair\tnet_cpu_us_per_pair\tpeak_MiB\tmapped%%\tcorrect%%\tmapq>=%s_mapped%%\tmapq>=%s_correct%%\tproper%%\tstatus\n" \
    "$MIN_MAPQ" "$MIN_MAPQ" >"$dir/align.tsv"
  for t in $THREADS; do
    for name in $ALIGNERS; do
      local base=$dir/run/$name.t$t reason load_cpu cpu
      if ! index_ok "$size" "$(index_of_aligner "$name")"; then
        printf "%s\t%s\t%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tno index\n" "$size" "$t" "$name" >>"$dir/align.tsv"
        continue
      fi
      if ! reason=$(fits "align.$name.t$t" "$bases"); then
        printf "%s\t%s\t%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tskip: %s\n" "$size" "$t" "$name" "$reason" >>"$dir/align.tsv"
        continue
      fi
      if ! all_rounds_ok "$base"; then
        printf "%s\t%s\t%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tfailed (%s)\n" "$size" "$t" "$name" \
          "$(cat "$base".r*.status | sort -u | tr '\n' ' ' | sed 's/ $//')" >>"$dir/align.tsv"
        rm -f "$base".r*.sam
        continue
      fi
      record_cost "align.$name" "$bases" "$base.r1.time" "$PAIRS"
      record_cost "align.$name.t$t" "$bases" "$base.r1.time" "$PAIRS"
      cpu=$(over_rounds "$base" cpu_seconds)
      load_cpu=$(awk -F'\t' -v a="$name" '$2 == a && $5 != "-" { print $5 }' "$dir/load.tsv")
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\tok\n" "$size" "$t" "$name" "$(over_rounds "$base" wall_seconds)" "$cpu" \
        "$(awk -v c="$cpu" -v n="$PAIRS" 'BEGIN { printf "%.1f", 1e6 * c / n }')" \
        "$(awk -v c="$cpu" -v l="${load_cpu:-0}" -v n="$PAIRS" 'BEGIN { printf "%.1f", 1e6 * (c - l) / n }')" \
        "$(over_rounds "$base" peak_mib)" "$(score_pairs "$base.r1" | tr ' ' '\t')" >>"$dir/align.tsv"
    done
  done
}

# ---- report ----------------------------------------------------------------------------------------
measured_sizes() {  # every size with results in OUT, smallest first
  for f in "$OUT"/*/align.tsv; do
    [ -f "$f" ] || continue
    local s
    s=$(basename "$(dirname "$f")")
    echo "$(bases_of "$s") $s"
  done | sort -n | cut -d' ' -f2
}

joined() {  # joined TABLE -> the TABLE of every measured size under one header
  local first=1
  for s in $(measured_sizes); do
    [ -f "$OUT/$s/$1.tsv" ] || continue
    if [ $first = 1 ]; then cat "$OUT/$s/$1.tsv"; first=0; else tail -n +2 "$OUT/$s/$1.tsv"; fi
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && a != "" && b != "-" && b > 0) printf "%.2f", a / b; else printf "-" }'; }

field_of() {  # field_of TABLE SIZE NAME FIELD: index and load tables
  awk -F'\t' -v s="$2" -v a="$3" -v f="$4" '$1 == s && $2 == a { print $f }' "$OUT/$1.tsv"
}

align_field() {  # align_field SIZE THREADS ALIGNER FIELD
  awk -F'\t' -v s="$1" -v t="$2" -v a="$3" -v f="$4" '$1 == s && $2 == t && $3 == a { print $f }' "$OUT/align.tsv"
}

report() {
  joined index >"$OUT/index.tsv"
  joined load >"$OUT/load.tsv"
  joined align >"$OUT/align.tsv"
  echo
  for s in $(measured_sizes); do echo "$s: $(cat "$OUT/$s/meta"); genome $(grep '^total' "$OUT/genomes/synth_$s.fa.summary.tsv" 2>/dev/null | cut -f2) bases"; done
  echo
  echo "Index build (k $K):"
  column -t -s $'\t' "$OUT/index.tsv"
  echo
  echo "Index load (self-reported, and a run on $LOAD_PAIRS pairs at 1 thread):"
  column -t -s $'\t' "$OUT/load.tsv"
  echo
  echo "Read pairs:"
  column -t -s $'\t' "$OUT/align.tsv"
  echo
  echo "Ours as a ratio to each peer (below 1: ours is faster / smaller; index: ours -I $ALIGN_MODE):"
  printf "%-6s %-9s %10s %10s %8s %8s" size peer index_wall index_peak load_s load_cpu
  for t in $THREADS; do printf " %12s %12s %12s" "cpu/pair_t$t" "net/pair_t$t" "peak_t$t"; done
  echo
  for s in $(measured_sizes); do
    for peer in $PEERS; do
      printf "%-6s %-9s %10s %10s %8s %8s" "$s" "$peer" \
        "$(ratio "$(field_of index "$s" "ours$ALIGN_MODE" 3)" "$(field_of index "$s" "$peer" 3)")" \
        "$(ratio "$(field_of index "$s" "ours$ALIGN_MODE" 4)" "$(field_of index "$s" "$peer" 4)")" \
        "$(ratio "$(field_of load "$s" ours 4)" "$(field_of load "$s" "$peer" 4)")" \
        "$(ratio "$(field_of load "$s" ours 5)" "$(field_of load "$s" "$peer" 5)")"
      for t in $THREADS; do
        printf " %12s %12s %12s" "$(ratio "$(align_field "$s" "$t" ours 6)" "$(align_field "$s" "$t" "$peer" 6)")" \
          "$(ratio "$(align_field "$s" "$t" ours 7)" "$(align_field "$s" "$t" "$peer" 7)")" \
          "$(ratio "$(align_field "$s" "$t" ours 8)" "$(align_field "$s" "$t" "$peer" 8)")"
      done
      echo
    done
  done
  plot
}

# Cost against genome size: CPU per pair at each thread count, peak memory of
# the alignment at the most threads, and index build time and memory.
plot() {
  local data=$OUT/plot t_max
  mkdir -p "$data"
  t_max=$(tr ' ' '\n' <<<"$THREADS" | sort -n | tail -1)
  for name in $ALIGNERS; do
    for t in $THREADS; do
      awk -F'\t' -v t="$t" -v a="$name" 'NR > 1 && $2 == t && $3 == a && $14 == "ok" { print $1, $7, $8 }' \
        "$OUT/align.tsv" >"$data/$name.t$t"
    done
  done
  for tool in $(index_tools); do
    awk -F'\t' -v a="$tool" 'NR > 1 && $2 == a && $6 == "ok" { print $1, $3, $4 }' "$OUT/index.tsv" >"$data/index.$tool"
  done
  # sizes as Mb for the x axis
  for f in "$data"/*; do
    awk '{ u = substr($1, length($1)); n = $1 + 0; if (u == "G") n *= 1000; else if (u == "k") n /= 1000; $1 = n; print }' \
      "$f" >"$f.mb"
  done
  local plots_cpu="" plots_mem="" plots_iw="" plots_im="" t colour=0 dash
  # One colour per aligner, one dash type per thread count; gnuplot stops on
  # a plot whose files are all empty, so those are left out.
  for name in $ALIGNERS; do
    colour=$((colour + 1))
    dash=0
    for t in $THREADS; do
      dash=$((dash + 1))
      [ -s "$data/$name.t$t.mb" ] &&
        plots_cpu+="'$data/$name.t$t.mb' using 1:2 with linespoints lc $colour dt $dash title '$name -t $t', "
    done
    [ -s "$data/$name.t$t_max.mb" ] &&
      plots_mem+="'$data/$name.t$t_max.mb' using 1:3 with linespoints lc $colour title '$name', "
  done
  colour=0
  for tool in $(index_tools); do
    colour=$((colour + 1))
    [ -s "$data/index.$tool.mb" ] || continue
    plots_iw+="'$data/index.$tool.mb' using 1:2 with linespoints lc $colour title '$tool', "
    plots_im+="'$data/index.$tool.mb' using 1:3 with linespoints lc $colour title '$tool', "
  done
  if [ -z "$plots_cpu" ] || [ -z "$plots_iw" ]; then
    echo "nothing measured to plot" >&2
    return
  fi
  # gnuplot's warnings (a single size gives an empty range) are kept in its log
  if ! gnuplot 2>"$data/gnuplot.log" <<EOF
set terminal pngcairo size 1400,1000 font ",10"
set output '$OUT/scale.png'
set multiplot layout 2,2 title "Cost against genome size (synthetic human-like genomes; read pairs of 2 x 100)"
set logscale xy
set xrange [70:4500]
set xtics ("100" 100, "400" 400, "1000" 1000, "3000" 3000)
set xlabel 'genome size (Mb)'
set key outside right top
set grid
set title 'CPU time per pair net of the index load (user + sys, microseconds)'
plot ${plots_cpu%, }
set title 'Peak memory of the alignment at $t_max threads (MiB)'
plot ${plots_mem%, }
set title 'Index build wall time (s)'
plot ${plots_iw%, }
set title 'Index build peak memory (MiB)'
plot ${plots_im%, }
unset multiplot
EOF
  then
    cat "$data/gnuplot.log" >&2
    return
  fi
  echo
  echo "Plot: $OUT/scale.png"
}

# What each step of a size is predicted to need, and whether it would run.
plan() {
  local size bases mib secs reason step steps=() tool t name
  for tool in $(index_tools); do steps+=("index.$tool"); done
  for t in $THREADS; do
    for name in $ALIGNERS; do steps+=("align.$name.t$t"); done
  done
  printf "%-6s %-18s %12s %10s  %s\n" size step "peak_MiB" "time_s" verdict
  for size in $SIZES; do
    bases=$(bases_of "$size")
    for step in "${steps[@]}"; do
      read -r mib secs < <(predict "$step" "$bases")
      if reason=$(fits "$step" "$bases"); then reason=runs; else reason="skipped: $reason"; fi
      printf "%-6s %-18s %12s %10s  %s\n" "$size" "$step" "$mib" "$secs" "$reason"
    done
  done
}

main() {
  if [ "${PLAN_ONLY:-0}" = 1 ]; then
    plan
    return
  fi
  if [ "${REPORT_ONLY:-0}" != 1 ]; then
    for size in $SIZES; do
      run_size "$size"
    done
  fi
  report
}

# One line, read whole before it runs: the script may be edited meanwhile.
main; exit
