#!/usr/bin/env bash
# A soak of `align`: many reads and pairs through one run each, at several
# thread counts. Each run must write every input record exactly once (the read
# names of the SAM, sorted, equal the names of the input, sorted: a pair's
# name twice), and its resident memory, sampled every second from
# /proc/PID/status, must stay flat once the index is loaded: the report gives
# min / median / max and the least-squares slope per minute. Then a
# ThreadSanitizer build aligns TSAN_PAIRS pairs: its run must end with status
# 0, every record once, and no report on standard error.
#
#   bench/soak.sh                          # 10 M reads, 5 M pairs, -p 15 and -p 2, TSan on 1 M pairs
#   READS=200000 PAIRS=100000 TSAN_PAIRS=20000 bench/soak.sh      # a quick run
#   COUNTS_15="2000000 1000000" bench/soak.sh   # shorter -p 15 runs on a loaded machine
#
# Inputs are E. coli reads from our simulators (single_reads: 100 bases, 1 %
# substitutions; pair_reads: 2 x 100 from templates of 300 +- 50, 1 %), kept
# gzip-compressed under OUT and reused. A run on fewer records than the input
# takes its first ones (the SAM is compared with those).
#
# Environment: READS (10000000), PAIRS (5000000), THREADS ("15 2"; empty: none),
# COUNTS_<threads> ("READS PAIRS" for that thread count), TSAN_PAIRS (1000000,
# 0 to skip), TSAN_THREADS (4), BIN (build/dunmere-basic), TSAN_BIN
# (build-tsan/dunmere-basic, built with -DDUNMERE_TSAN=ON when missing), OUT
# (out/soak), GENOME (../shared/data/ecoli_536.fna.gz), K (20).
# Exit status: 0 when every run passed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

READS=${READS:-10000000}
PAIRS=${PAIRS:-5000000}
THREADS=${THREADS-15 2}
TSAN_PAIRS=${TSAN_PAIRS:-1000000}
TSAN_THREADS=${TSAN_THREADS:-4}
BIN=$(realpath "${BIN:-build/dunmere-basic}")
TSAN_BIN=${TSAN_BIN:-build-tsan/dunmere-basic}
OUT=${OUT:-out/soak}
GENOME=${GENOME:-$root/../shared/data/ecoli_536.fna.gz}
K=${K:-20}

mkdir -p "$OUT"
OUT=$(realpath "$OUT")
cd "$OUT"
export LC_ALL=C
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

# ---- Inputs (cached) -------------------------------------------------------
[ -s ecoli.fa ] || zcat -f "$GENOME" > ecoli.fa
[ -s ecoli.pidx ] || "$BIN" index ecoli.fa "$K" ecoli.pidx > index.log 2>&1
if [ ! -s "reads_$READS.fq.gz" ]; then
  echo "simulating $READS reads..."
  "$BIN" single_reads ecoli.fa 100 "$READS" 1 0 2> /dev/null | gzip -1 > "reads_$READS.fq.gz.tmp"
  mv "reads_$READS.fq.gz.tmp" "reads_$READS.fq.gz"
fi
if [ ! -s "pairs_${PAIRS}_2.fq.gz" ]; then
  echo "simulating $PAIRS pairs..."
  rm -f sim_1.fq sim_2.fq
  mkfifo sim_1.fq sim_2.fq
  gzip -1 < sim_1.fq > "pairs_${PAIRS}_1.fq.gz.tmp" &
  z1=$!
  gzip -1 < sim_2.fq > "pairs_${PAIRS}_2.fq.gz.tmp" &
  z2=$!
  "$BIN" pair_reads ecoli.fa 100 100 "$PAIRS" 1 300 50 0 sim > /dev/null 2>&1
  wait $z1 $z2
  rm -f sim_1.fq sim_2.fq
  mv "pairs_${PAIRS}_1.fq.gz.tmp" "pairs_${PAIRS}_1.fq.gz"
  mv "pairs_${PAIRS}_2.fq.gz.tmp" "pairs_${PAIRS}_2.fq.gz"
fi

# The first n records of a gzip FASTQ, as plain text on standard output.
# (zcat is cut off by head when n is below the input: not a failure.)
first_records() { zcat "$1" 2> /dev/null | head -n $(($2 * 4)) || true; }
# Read names as the SAM writes them: the first word, without a /1 or /2.
fastq_names() { awk 'NR % 4 == 1 { n = substr($1, 2); sub(/\/[12]$/, "", n); print n }'; }

# Resident memory of pid every second into file (seconds since start, KiB),
# and the second at which the index was loaded (log line) into file.loaded.
sample_rss() {
  local pid=$1 file=$2 log=$3 t=0
  : > "$file"
  rm -f "$file.loaded"
  while kill -0 "$pid" 2> /dev/null; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
    [ -n "$rss" ] && echo "$t $rss" >> "$file"
    if [ ! -e "$file.loaded" ] && grep -q "Total index loading time" "$log" 2> /dev/null; then echo "$t" > "$file.loaded"; fi
    sleep 1
    t=$((t + 1))
  done
}

# min / median / max (MiB) and slope (MiB per minute) of the samples after
# the index was loaded (and the first 2 seconds of alignment).
rss_report() {
  local file=$1 from=0
  [ -s "$file.loaded" ] && from=$(($(cat "$file.loaded") + 2))
  awk -v from="$from" '$1 >= from { print $1, $2 / 1024 }' "$file" > "$file.kept"
  local n
  n=$(wc -l < "$file.kept")
  if [ "$n" -lt 3 ]; then
    echo "too few samples ($n)"
    return
  fi
  local sorted
  sorted=$(cut -d' ' -f2 "$file.kept" | sort -n)
  local min med max
  min=$(head -1 <<< "$sorted")
  max=$(tail -1 <<< "$sorted")
  med=$(sed -n "$(((n + 1) / 2))p" <<< "$sorted")
  awk -v min="$min" -v med="$med" -v max="$max" 'BEGIN { n = 0 } { t[n] = $1; r[n] = $2; st += $1; sr += $2; n++ }
    END {
      mt = st / n; mr = sr / n
      for (i = 0; i < n; i++) { num += (t[i] - mt) * (r[i] - mr); den += (t[i] - mt) ^ 2 }
      printf "%d samples over %d s: min %.1f, median %.1f, max %.1f MiB; slope %+.3f MiB/min\n",
        n, t[n - 1] - t[0], min, med, max, (den > 0 ? num / den * 60 : 0)
    }' "$file.kept"
}

# One run: align the first n records (pairs when mates=2) with the given
# binary and threads; names compared, memory sampled.
soak_run() {
  local label=$1 bin=$2 threads=$3 mates=$4 n=$5
  local log="$label.log" rss="$label.rss"
  local in1 in2=""
  if [ "$mates" = 1 ]; then in1="reads_$READS.fq.gz"; else in1="pairs_${PAIRS}_1.fq.gz" in2="pairs_${PAIRS}_2.fq.gz"; fi
  rm -f "$label".in1 "$label".in2 "$label".sam
  mkfifo "$label".in1 "$label".sam
  first_records "$in1" "$n" > "$label".in1 &
  local args=(align ecoli.pidx -p "$threads" -1 "$label".in1)
  if [ "$mates" = 2 ]; then
    mkfifo "$label".in2
    first_records "$in2" "$n" > "$label".in2 &
    args+=(-2 "$label".in2)
  fi
  awk -F'\t' '!/^@/ { print $1 }' < "$label".sam | sort -S 1G > "$label.out_names" &
  local names=$!
  echo "$label: $n $([ "$mates" = 1 ] && echo reads || echo pairs) at -p $threads; load before $(load)"
  local start=$SECONDS
  "$bin" "${args[@]}" > "$label".sam 2> "$log" &
  local pid=$!
  sample_rss "$pid" "$rss" "$log" &
  local sampler=$!
  local status=0
  wait "$pid" || status=$?
  local took=$((SECONDS - start))
  wait "$sampler" || true
  wait "$names" || true
  wait || true
  rm -f "$label".in1 "$label".in2 "$label".sam
  echo "  status $status, $took s wall, load after $(load)"
  [ "$status" -eq 0 ] || fail "$label: status $status ($(tail -1 "$log"))"
  # Every record once: the names of the input (a pair's twice), sorted.
  if [ "$mates" = 1 ]; then
    first_records "$in1" "$n" | fastq_names | sort -S 1G > "$label.in_names"
  else
    { first_records "$in1" "$n" | fastq_names; first_records "$in2" "$n" | fastq_names; } | sort -S 1G > "$label.in_names"
  fi
  local want got
  want=$(wc -l < "$label.in_names")
  got=$(wc -l < "$label.out_names")
  if cmp -s "$label.in_names" "$label.out_names"; then
    echo "  records: $got, every input record exactly once"
  else
    fail "$label: $got records for $want input records; first difference: $(diff "$label.in_names" "$label.out_names" | sed -n 2p)"
  fi
  rm -f "$label.in_names" "$label.out_names"
  echo "  resident memory: $(rss_report "$rss")"
  if grep -q "ThreadSanitizer" "$log"; then
    fail "$label: ThreadSanitizer reports ($(grep -c 'WARNING: ThreadSanitizer' "$log") warnings, see $OUT/$log)"
  elif [ "$label" != "${label#tsan}" ]; then
    echo "  ThreadSanitizer: no report"
  fi
}

echo "soak: $READS reads, $PAIRS pairs, threads $THREADS; $(nproc) processors, load $(load)"
for t in $THREADS; do
  counts_var="COUNTS_$t"
  read -r r p <<< "${!counts_var:-$READS $PAIRS}"
  soak_run "single_p$t" "$BIN" "$t" 1 "$r"
  soak_run "paired_p$t" "$BIN" "$t" 2 "$p"
done

if [ "$TSAN_PAIRS" -gt 0 ]; then
  if [ ! -x "$root/$TSAN_BIN" ] && [ ! -x "$TSAN_BIN" ]; then
    echo "building the ThreadSanitizer binary..."
    (cd "$root" && BUILD_DIR=build-tsan JOBS=${JOBS:-6} ./scripts/build -DDUNMERE_TSAN=ON > /dev/null)
  fi
  tsan=$TSAN_BIN
  [ -x "$tsan" ] || tsan=$root/$TSAN_BIN
  [ "$TSAN_PAIRS" -le "$PAIRS" ] || fail "TSAN_PAIRS ($TSAN_PAIRS) above PAIRS ($PAIRS)"
  soak_run "tsan_paired_p$TSAN_THREADS" "$(realpath "$tsan")" "$TSAN_THREADS" 2 "$TSAN_PAIRS"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "soak passed"
