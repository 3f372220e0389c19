#!/usr/bin/env bash
# Progress of index and align: with --progress (or on a terminal) a closing
# "[index] done" or "[align] done: N reads" line on standard error, and not one
# byte of the index or the SAM changes; without it and without a terminal,
# no progress line at all. index takes --progress anywhere on its line.
# Usage: progress_lines.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$(realpath "$1")
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

random_bases() {
  awk -v n="$1" -v s="$2" 'BEGIN { srand(s); split("ACGT", b, "");
    for (i = 1; i <= n; i++) { printf "%s", b[int(rand() * 4) + 1]; if (i % 70 == 0) print "" } print "" }'
}
{ echo ">chr1"; random_bases 20000 1; echo ">chr2"; random_bases 9000 2; } > g.fa
"$bin" index g.fa 16 want.pidx 2> plain.err || fail "index without --progress"
grep -q '^\[index\]' plain.err && fail "index printed progress without --progress or a terminal"

# Every place of --progress gives the same index and one closing line.
n=0
while read -r line; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  "$bin" index $line 2> err || { fail "index $line: status $?"; continue; }
  cmp -s want.pidx "out$n.pidx" || fail "index $line: the index differs"
  [ "$(grep -c '^\[index\]' err)" -eq 1 ] || fail "index $line: not one progress line ($(grep '^\[index\]' err))"
  tail -1 err | grep -Eq '^\[index\] done, [0-9.]+ s$' || fail "index $line: last line '$(tail -1 err)'"
done <<LINES
--progress g.fa 16 out1.pidx
g.fa 16 out2.pidx --progress
-I 1 --progress g.fa 16 out3.pidx
--progress -I 1 g.fa 16 out4.pidx --progress
LINES
# The positional checks stay as they were.
"$bin" index --progress -I 1 g.fa 16 2> err
[ $? -eq 3 ] && grep -q '^Usage: dunmere-basic index' err || fail "index with a missing output and --progress: not the usage"
"$bin" index --progress -I 7 g.fa 16 x.pidx 2> err
[ $? -eq 4 ] || fail "index --progress -I 7: not status 4"
grep -q '^\[index\]' err && fail "a refused index printed progress"

"$bin" single_reads g.fa 80 300 1 0 > reads.fq 2>/dev/null || fail "single_reads"
"$bin" pair_reads g.fa 70 70 200 1 250 20 0 p 2>/dev/null || fail "pair_reads"
while read -r count unit opts; do
  # shellcheck disable=SC2086
  "$bin" align want.pidx $opts > plain.sam 2> plain.err || fail "align $opts"
  grep -q '^\[align\]' plain.err && fail "align $opts printed progress without --progress or a terminal"
  # shellcheck disable=SC2086
  "$bin" align want.pidx $opts --progress > got.sam 2> err || fail "align $opts --progress: status $?"
  if [[ $opts == *"-p 1"* ]]; then
    cmp -s <(grep -v '^@PG' plain.sam) <(grep -v '^@PG' got.sam) || fail "align $opts --progress: the SAM differs"
  else
    # Several workers share the reads out by chance: the same records, in some order.
    cmp -s <(grep -v '^@' plain.sam | cut -f 1 | sort) <(grep -v '^@' got.sam | cut -f 1 | sort) ||
      fail "align $opts --progress: other records"
  fi
  lines=$(grep '^\[align\]' err)
  echo "$lines" | grep -Eq "^\[align\] done: $count $unit, [0-9]+ $unit/s, [0-9.]+ s$" ||
    fail "align $opts --progress: progress lines '$lines'"
  # The closing line comes before the timing lines of the run.
  done_at=$(grep -n '^\[align\] done' err | cut -d: -f1)
  timing_at=$(grep -n '^Total alignment time' err | cut -d: -f1)
  [ -n "$done_at" ] && [ -n "$timing_at" ] && [ "$done_at" -lt "$timing_at" ] ||
    fail "align $opts --progress: no closing line before the timing"
done <<RUNS
300 reads -1 reads.fq -p 1
300 reads -1 reads.fq -p 3
200 pairs -1 p_1.fq -2 p_2.fq -p 3
RUNS
# A run that fails before its workers start shows no progress.
"$bin" align want.pidx -1 missing.fq --progress > failed.sam 2> err
grep -q '^\[align\]' err && fail "a failed align printed progress"

# On a terminal the progress line rewrites itself and ends with the run; the
# outputs are the same bytes as without a terminal.
if command -v script > /dev/null && script -q -c true typescript.txt > /dev/null 2>&1; then
  script -q -c "\"$bin\" align want.pidx -1 reads.fq -p 1 > tty.sam" typescript.txt > /dev/null 2>&1 ||
    fail "align on a terminal: status $?"
  "$bin" align want.pidx -1 reads.fq -p 1 > notty.sam 2> /dev/null
  cmp -s tty.sam notty.sam || fail "align on a terminal: the SAM differs from the one without a terminal"
  grep -aq $'\r\[align\] done: 300 reads, [0-9]* reads/s, [0-9.]* s\x1b\[K' typescript.txt ||
    fail "align on a terminal: no closing line that rewrites the progress line"
  script -q -c "\"$bin\" index g.fa 16 tty.pidx" typescript.txt > /dev/null 2>&1 || fail "index on a terminal"
  cmp -s want.pidx tty.pidx || fail "index on a terminal: the index differs"
  grep -aq $'\r\[index\] done, [0-9.]* s\x1b\[K' typescript.txt || fail "index on a terminal: no closing line"
else
  echo "skipped terminal checks: script(1) cannot make a terminal here"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "progress lines: all checks passed"
