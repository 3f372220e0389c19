#!/usr/bin/env bash
# Inputs as they come: a reference or a read file given as a file, gzip,
# Windows line ends, standard input, a pipe, a FIFO or process substitution
# gives the same index and the same SAM as the plain file; nothing is opened
# twice, so nothing is lost or blocks. A damaged FASTQ record ends every read
# tool non-zero, naming the file and the record, after what came before it.
# Usage: io_input_forms.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A run that should end by itself; a hang is a failure, not a stuck suite.
run() { timeout 60 "$@"; }

random_bases() {
  awk -v n="$1" -v s="$2" 'BEGIN { srand(s); split("ACGT", b, "");
    for (i = 1; i <= n; i++) { printf "%s", b[int(rand() * 4) + 1]; if (i % 70 == 0) print "" } print "" }'
}
# Three chromosomes: a reader that eats the start of a pipe loses the first.
{ echo ">chrB first"; random_bases 3000 1; echo ">chrA"; random_bases 2500 2; echo ">chrC"; random_bases 2000 3; } > g.fa
sed 's/$/\r/' g.fa > crlf.fa
gzip -c g.fa > g.fa.gz
gzip -c crlf.fa > crlf.fa.gz
mkfifo ref.fifo

"$bin" index g.fa 12 want.pidx 2>/dev/null || fail "index of the plain reference"
# Each form of the reference, as a command line run by bash.
while read -r form; do
  rm -f got.pidx
  case $form in
    fifo) (cat g.fa > ref.fifo &) ; run "$bin" index ref.fifo 12 got.pidx 2> err ;;
    *) run bash -c "\"$bin\" index $form 12 got.pidx" 2> err ;;
  esac
  status=$?
  [ "$status" -eq 0 ] || fail "index from '$form': status $status ($(tail -1 err))"
  cmp -s want.pidx got.pidx || fail "index from '$form' differs from the index of the plain file"
done <<'FORMS'
g.fa.gz
crlf.fa
crlf.fa.gz
- < g.fa
- < g.fa.gz
/dev/stdin < crlf.fa
<(cat g.fa)
<(cat g.fa.gz)
/dev/fd/3 3< g.fa
fifo
FORMS

# random_genome and the simulators read the reference the same way.
"$bin" random_genome g.fa 1 1 2 m0 2>/dev/null || fail "random_genome of the plain reference"
run bash -c "cat crlf.fa.gz | \"$bin\" random_genome /dev/stdin 1 1 2 m1" 2>/dev/null || fail "random_genome from a pipe"
for ext in .fa .edits .fa.map; do cmp -s "m0$ext" "m1$ext" || fail "random_genome from a pipe: $ext differs"; done
"$bin" single_reads g.fa 60 300 1 0 > reads.fq 2>/dev/null || fail "single_reads"
run bash -c "\"$bin\" single_reads <(cat g.fa.gz) 60 300 1 0" > reads2.fq 2>/dev/null || fail "single_reads from <(...)"
cmp -s reads.fq reads2.fq || fail "single_reads from process substitution differs"
"$bin" pair_reads g.fa 50 50 300 1 250 20 0 p 2>/dev/null || fail "pair_reads"

# Reads: the same SAM whatever form they come in (the @PG line holds the
# command line, so it is left out of the comparison).
sam_body() { grep -v '^@PG' "$1"; }
"$bin" align want.pidx -1 reads.fq > want.sam 2>/dev/null || fail "align of the plain reads"
"$bin" align want.pidx -1 p_1.fq -2 p_2.fq > want_pair.sam 2>/dev/null || fail "align of the plain pairs"
gzip -c reads.fq > reads.fq.gz
sed 's/$/\r/' reads.fq > crlf.fq
sed 's/$/\r/' p_1.fq > crlf_1.fq
sed 's/$/\r/' p_2.fq > crlf_2.fq
mkfifo r1.fifo r2.fifo
while read -r want form; do
  case $form in
    fifo) (cat reads.fq > r1.fifo &); run "$bin" align want.pidx -1 r1.fifo > got.sam 2> err ;;
    fifo_pair) (cat p_1.fq > r1.fifo &); (cat p_2.fq > r2.fifo &)
      run "$bin" align want.pidx -1 r1.fifo -2 r2.fifo > got.sam 2> err ;;
    *) run bash -c "\"$bin\" align want.pidx $form" > got.sam 2> err ;;
  esac
  status=$?
  [ "$status" -eq 0 ] || fail "align from '$form': status $status ($(tail -1 err))"
  cmp -s <(sam_body "$want") <(sam_body got.sam) || fail "align from '$form' differs from the plain run"
  ! grep -q $'\r' got.sam || fail "align from '$form': carriage return in the SAM"
done <<'FORMS'
want.sam -1 reads.fq.gz
want.sam -1 crlf.fq
want.sam -1 - < crlf.fq
want.sam -1 /dev/stdin < reads.fq.gz
want.sam -1 <(cat reads.fq)
want.sam fifo
want_pair.sam -1 crlf_1.fq -2 crlf_2.fq
want_pair.sam -1 <(cat p_1.fq) -2 <(gzip -c p_2.fq)
want_pair.sam fifo_pair
FORMS

# SAM readers accept the SAM of Windows-line-end reads.
"$bin" align want.pidx -1 crlf_1.fq -2 crlf_2.fq > crlf.sam 2>/dev/null
if command -v samtools > /dev/null; then
  samtools quickcheck -u crlf.sam || fail "samtools quickcheck refuses the SAM of CRLF reads"
  samtools view -b -o /dev/null crlf.sam 2> err || fail "samtools view refuses the SAM of CRLF reads"
else
  echo "skipped samtools checks: samtools is not installed"
fi
if command -v PicardCommandLine > /dev/null; then
  # Without a read group (none was asked for) and without the reference (it
  # walks the records in coordinate order only).
  PicardCommandLine ValidateSamFile I=crlf.sam MODE=SUMMARY IGNORE=MISSING_READ_GROUP \
    IGNORE=RECORD_MISSING_READ_GROUP > picard.out 2>&1 ||
    fail "Picard ValidateSamFile refuses the SAM of CRLF reads: $(grep -m3 '^ERROR' picard.out)"
else
  echo "skipped Picard check: Picard is not installed"
fi

# A quality line one character short in the fifth record: every reader names
# the file and the record and fails, instead of taking the next header's '@'
# as quality and dropping the next record.
awk 'NR == 20 { print substr($0, 2); next } { print }' reads.fq > short.fq
awk 'NR == 20 { print substr($0, 2); next } { print }' p_2.fq > short_2.fq
message="malformed FASTQ record 5 in short"
while read -r least cmd; do
  # shellcheck disable=SC2086
  run "$bin" $cmd > out.txt 2> err
  status=$?
  [ "$status" -ne 0 ] || fail "$cmd: status 0 on a short quality line"
  grep -q "$message" err || fail "$cmd: no message naming the file and record ($(tail -1 err))"
  if [ "$least" != - ]; then
    records=$(grep -vc '^@' out.txt)
    [ "$records" -eq "$least" ] || fail "$cmd: $records SAM records before the damage, not $least"
  fi
done <<'LIST'
4 align want.pidx -1 short.fq
8 align want.pidx -1 p_1.fq -2 short_2.fq
- fastq_stats short.fq
- qual_convert S I short.fq
- fastq_trim 0 20 short.fq
- fastq_filter 20 50 o1 short.fq
- fastq_filter 20 50 o2 p_1.fq short_2.fq
- fq_len_filter 10 o3 short.fq
- sample_reads 3 o4 short.fq
LIST

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all input forms passed"
