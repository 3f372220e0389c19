#!/usr/bin/env bash
# Output that cannot be written (full disk, closed pipe) must end the read
# tools with a message and a non-zero status, never as a success.
# Usage: tools_output_errors.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

seq=$(awk 'BEGIN { srand(7); split("ACGT", b, ""); for (i = 1; i <= 6000; i++) printf "%s", b[int(rand() * 4) + 1]; print "" }')
printf '>chr1\n%s\n' "$seq" > genome.fa
"$bin" single_reads genome.fa 50 40 1 0 > reads.fq 2>/dev/null || fail "making reads"
printf '@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:6000\nr\t4\t*\t0\t0\t*\t*\t0\t0\tAC\tII\n' > a.sam
printf 'ACGT\nGGCC\n' > raw.txt

# Commands writing to standard output, sent to the full device.
while read -r cmd; do
  # shellcheck disable=SC2086
  "$bin" $cmd > /dev/full 2> err
  status=$?
  if [ "$status" -eq 0 ]; then fail "$cmd > /dev/full returned 0"; fi
  grep -q "cannot write standard output: No space left on device" err || fail "$cmd > /dev/full: no message ($(tail -1 err))"
done <<'LIST'
single_reads genome.fa 50 2000 1 0
gap_reads genome.fa 50 10 1 1 2
qual_convert S I reads.fq
fastq_trim 1 20 reads.fq
fastq_stats reads.fq
raw2fasta raw.txt
subseq genome.fa 1 100
merge_sam a.sam a.sam
LIST

# Commands writing files: the output file is the full device.
ln -sf /dev/full full_1.fq
"$bin" pair_reads genome.fa 50 50 2000 0 200 20 0 full > /dev/null 2> err
[ $? -ne 0 ] || fail "pair_reads into /dev/full returned 0"
grep -q "cannot write full_1.fq: No space left on device" err || fail "pair_reads: no message"
ln -sf /dev/full keep.fq
"$bin" fq_len_filter 1 keep reads.fq 2> err
[ $? -ne 0 ] || fail "fq_len_filter into /dev/full returned 0"
grep -q "cannot write keep.fq" err || fail "fq_len_filter: no message"
ln -sf /dev/full pick.fq
"$bin" sample_reads 5 pick reads.fq 2> err
[ $? -ne 0 ] || fail "sample_reads into /dev/full returned 0"
grep -q "cannot write pick.fq" err || fail "sample_reads: no message"

# A reader that goes away: the simulator stops with a message instead of dying silently.
"$bin" single_reads genome.fa 100 200000 0 0 2> err | head -c 100 > /dev/null
status=${PIPESTATUS[0]}
[ "$status" -ne 0 ] || fail "single_reads into a closed pipe returned 0"
[ "$status" -lt 128 ] || fail "single_reads into a closed pipe was killed by signal $((status - 128))"
grep -q "cannot write standard output: Broken pipe" err || fail "single_reads closed pipe: no message"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "output error checks passed"
