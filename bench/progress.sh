#!/usr/bin/env bash
# What the progress line costs: align and index on E. coli with and without
# --progress, side by side in one hyperfine call. The workers only add to a
# relaxed counter once per batch and the lines come from a timer thread, so
# the two should not differ beyond the noise (compare the user times too).
#
#   bench/progress.sh                  # 1 000 000 reads, 1 and 4 threads, 10 runs each
#   READS=200000 RUNS=5 bench/progress.sh
#
# Environment: READS, THREADS ("1 4"), RUNS (10), K (22), OUT
# (out/bench-progress), BIN (build/dunmere-basic), GENOME (the E. coli of the
# shared data).
set -euo pipefail
cd "$(dirname "$0")/.."
READS=${READS:-1000000}
THREADS=${THREADS:-1 4}
RUNS=${RUNS:-10}
K=${K:-22}
OUT=${OUT:-out/bench-progress}
BIN=$(realpath "${BIN:-build/dunmere-basic}")
GENOME=${GENOME:-../shared/data/ecoli_536.fna.gz}
command -v hyperfine > /dev/null || { echo "bench/progress.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 2; }
[ -x "$BIN" ] || { echo "no program at $BIN (run ./scripts/build)" >&2; exit 2; }
[ -f "$GENOME" ] || { echo "no genome at $GENOME" >&2; exit 2; }
mkdir -p "$OUT"
gzip -dc "$GENOME" > "$OUT/ecoli.fa"
"$BIN" index "$OUT/ecoli.fa" "$K" "$OUT/ecoli.pidx" 2> /dev/null
[ -s "$OUT/reads.fq" ] && [ "$(($(wc -l < "$OUT/reads.fq") / 4))" -eq "$READS" ] ||
  "$BIN" single_reads "$OUT/ecoli.fa" 100 "$READS" 1 1 > "$OUT/reads.fq" 2> /dev/null

hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$OUT/index.md" \
  -n "index" "$BIN index $OUT/ecoli.fa $K $OUT/a.pidx 2>/dev/null" \
  -n "index --progress" "$BIN index --progress $OUT/ecoli.fa $K $OUT/b.pidx 2>/dev/null"
cmp "$OUT/a.pidx" "$OUT/b.pidx"
for t in $THREADS; do
  hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$OUT/align_p$t.md" \
    -n "align -p $t" "$BIN align $OUT/ecoli.pidx -1 $OUT/reads.fq -p $t >$OUT/a.sam 2>/dev/null" \
    -n "align -p $t --progress" "$BIN align $OUT/ecoli.pidx -1 $OUT/reads.fq -p $t --progress >$OUT/b.sam 2>/dev/null"
  # One thread gives the same records every time; more share the reads out by chance.
  [ "$t" -ne 1 ] || cmp <(grep -v '^@PG' "$OUT/a.sam") <(grep -v '^@PG' "$OUT/b.sam")
done
cat "$OUT"/index.md "$OUT"/align_p*.md
