#!/usr/bin/env bash
# Faults while index and align run: a signal (nothing half-written is left,
# an older index stays whole, the SAM holds whole records only), a full disk,
# a closed pipe, an input that vanishes or ends inside a record, and too
# little memory. Each ends with a message and a non-zero status, never as a
# success.
# Usage: io_faults.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$1
dir=$2
# A small file system left mounted by an earlier run that was stopped.
umount "$dir/small" 2> /dev/null
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
dir=$PWD
trap 'umount "$dir/small" 2> /dev/null' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits (up to 30 s) until file holds the text.
wait_for() {
  for _ in $(seq 600); do grep -q "$2" "$1" 2> /dev/null && return 0; sleep 0.05; done
  return 1
}
random_bases() {
  awk -v n="$1" -v s="$2" 'BEGIN { srand(s); split("ACGT", b, "");
    for (i = 1; i <= n; i++) { printf "%s", b[int(rand() * 4) + 1]; if (i % 70 == 0) print "" } print "" }'
}
{ echo ">chrB"; random_bases 30000 1; echo ">chrA"; random_bases 20000 2; echo ">chrC"; random_bases 10000 3; } > g.fa
{ echo ">tiny"; random_bases 300 4; } > tiny.fa
"$bin" index g.fa 12 want.pidx 2> /dev/null || fail "index"
"$bin" index tiny.fa 12 tiny.pidx 2> /dev/null || fail "index of the tiny genome"
"$bin" single_reads g.fa 80 2000 1 0 > reads.fq 2> /dev/null || fail "single_reads"
"$bin" align want.pidx -1 reads.fq > want.sam 2> /dev/null || fail "align"
whole_records() {  # the SAM ends with a line end and every record line is complete
  [ ! -s "$1" ] || [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] || return 1
  [ "$(awk -F'\t' '!/^@/ && NF < 11' "$1" | wc -l)" -eq 0 ]
}
only_files() {  # the folder holds exactly the files named
  local want got
  want=$(printf '%s\n' "${@:2}" | sort)
  got=$(cd "$1" && ls -A | sort)
  [ "$want" = "$got" ] || fail "$1 holds '$(echo $got)', not '$(echo $want)'"
}

# Signals during index: the reference comes through a FIFO whose writer keeps
# it open, so the signal lands with the build under way and its output open.
# (SIGINT is left out: a shell starts background commands with it ignored.)
{ for c in 1 2 3 4; do echo ">sig$c"; random_bases 100000 $((c + 10)); done; } > sig.fa
mkdir sig && mkfifo sig.fifo
for sig in TERM HUP KILL; do
  cp want.pidx sig/x.pidx
  (cat sig.fa; exec sleep 60) > sig.fifo &
  writer=$!
  "$bin" index sig.fifo 12 sig/x.pidx 2> sig.err &
  pid=$!
  wait_for sig.err "Found sig3" || fail "index did not read the FIFO"
  kill -"$sig" $pid
  wait $pid 2> /dev/null
  status=$?
  kill $writer 2> /dev/null
  wait $writer 2> /dev/null
  [ $status -eq $((128 + $(kill -l "$sig"))) ] || fail "index under SIG$sig: status $status"
  cmp -s sig/x.pidx want.pidx || fail "index under SIG$sig: the older index was changed"
  only_files sig x.pidx
done

# Signals during align: the reads come through a FIFO whose writer sends
# enough of them for one write of the output buffer (1 MiB) but not two, then
# keeps the FIFO open. The run writes that block whole and waits for more
# input with the rest of its output held: the signal lands with the run under
# way and no write in progress (a write cut by SIGKILL itself could leave any
# number of bytes, whatever the program does), however slow the build. What
# reached the SAM file must be whole records, and the one block.
body=$(grep -v '^@' want.sam | wc -c)
copies=$((3 * 524288 / body + 1))
[ $((copies * body)) -lt 2097152 ] || fail "align signals: $copies copies of $body bytes are more than two blocks"
mkfifo reads.fifo
for sig in TERM KILL; do
  (for _ in $(seq "$copies"); do cat reads.fq; done; exec sleep 300) > reads.fifo 2> /dev/null &
  writer=$!
  "$bin" align want.pidx -1 reads.fifo > killed.sam 2> align.err &
  pid=$!
  # Up to 5 minutes for the block, then until its write has ended.
  for _ in $(seq 3000); do [ "$(stat -c %s killed.sam)" -gt 400000 ] && break; sleep 0.1; done
  size=-1
  while [ "$(stat -c %s killed.sam)" -ne "$size" ]; do size=$(stat -c %s killed.sam); sleep 0.5; done
  kill -"$sig" $pid
  wait $pid 2> /dev/null
  status=$?
  kill $writer 2> /dev/null
  wait $writer 2> /dev/null
  [ $status -ne 0 ] || fail "align under SIG$sig: status 0"
  [ "$(stat -c %s killed.sam)" -gt 400000 ] || fail "align under SIG$sig: the SAM did not grow"
  [ "$(stat -c %s killed.sam)" -le 1048576 ] || fail "align under SIG$sig: more than one block written"
  whole_records killed.sam || fail "align under SIG$sig: a record cut short"
  cmp -s <(grep -v '^@' killed.sam) <(for _ in $(seq "$copies"); do grep -v '^@' want.sam; done | head -n "$(grep -vc '^@' killed.sam)") ||
    fail "align under SIG$sig: the records written are not the first ones of the run"
done

# A full disk: /dev/full, and a small file system when one can be mounted.
"$bin" index g.fa 12 /dev/full 2> err
[ $? -eq 1 ] || fail "index into /dev/full: status not 1"
grep -q "Could not write hash file: /dev/full (No space left on device)" err || fail "index into /dev/full: message"
"$bin" align want.pidx -1 reads.fq > /dev/full 2> err
[ $? -ne 0 ] || fail "align into /dev/full: status 0"
grep -q "Could not write the alignments" err || fail "align into /dev/full: no message ($(tail -1 err))"
ln -s /dev/full full.fq
"$bin" align want.pidx -1 reads.fq -y full > want_y.sam 2> err
[ $? -ne 0 ] || fail "align with the hybrid file on /dev/full: status 0"
grep -q "Could not write hybrid file: full.fq" err || fail "hybrid file on /dev/full: no message"
mkdir small
if mount -t tmpfs -o size=96k tmpfs small 2> /dev/null; then
  cp tiny.pidx small/x.pidx
  "$bin" index g.fa 12 small/x.pidx 2> err
  [ $? -eq 1 ] || fail "index onto a full disk: status not 1"
  grep -q "Could not write hash file: small/x.pidx (No space left on device)" err || fail "index onto a full disk: message"
  cmp -s small/x.pidx tiny.pidx || fail "index onto a full disk: the older index was changed"
  only_files small x.pidx
  "$bin" align want.pidx -1 reads.fq > small/out.sam 2> err
  [ $? -ne 0 ] || fail "align onto a full disk: status 0"
  grep -q "Could not write the alignments" err || fail "align onto a full disk: no message"
  rm small/out.sam
  head -c 200000 /dev/zero > small/filler 2> /dev/null
  "$bin" align want.pidx -1 reads.fq -y small/h > want_y.sam 2> err
  [ $? -ne 0 ] || fail "align with the hybrid file on a full disk: status 0"
  grep -q "Could not write hybrid file: small/h.fq" err || fail "hybrid file on a full disk: no message"
  umount small
else
  echo "skipped the small file system: it cannot be mounted here (root with mount rights needed)"
fi

# A closed pipe: standard output is a pipe whose reader is gone.
mkfifo closed.fifo
exec 5<> closed.fifo 6> closed.fifo
exec 5<&-
while read -r cmd; do
  # shellcheck disable=SC2086
  "$bin" $cmd >&6 2> err
  status=$?
  [ $status -ne 0 ] || fail "$cmd into a closed pipe: status 0"
  [ $status -ge 128 ] || [ -s err ] || fail "$cmd into a closed pipe: no message"
  # shellcheck disable=SC2086
  "$bin" $cmd > /dev/full 2> err
  [ $? -ne 0 ] || fail "$cmd into /dev/full: status 0"
  grep -qi "cannot write\|could not write" err || fail "$cmd into /dev/full: no message ($(tail -1 err))"
done <<'LIST'
align want.pidx -1 reads.fq
check_idx ACGTACGTACGTACGTACGTTGCA 12
index_depth g.fa 12
all_sw ACGTACGTAC ACGTACGTAC 5 1 3 5 2 1 3 5 2 2
affine_nw ACGTACGTAC ACGTACGTAC 5 1 3 5 2 2
LIST
exec 6>&-

# Inputs that vanish: deleted while open reads as before; one that ends
# inside a record (a writer that died, a file cut short) is reported after
# the whole records before it were aligned.
cp g.fa gone.fa
cp reads.fq gone.fq
exec 3< gone.fa 4< gone.fq
rm gone.fa gone.fq
"$bin" index /dev/fd/3 12 gone.pidx 2> /dev/null || fail "index of a deleted reference"
cmp -s gone.pidx want.pidx || fail "index of a deleted reference differs"
"$bin" align want.pidx -1 /dev/fd/4 > gone.sam 2> /dev/null || fail "align of deleted reads"
cmp -s <(grep -v '^@PG' gone.sam) <(grep -v '^@PG' want.sam) || fail "align of deleted reads differs"
exec 3<&- 4<&-
while IFS='|' read -r where tail_text; do
  (head -n 40 reads.fq; printf '%b' "$tail_text") > cut.txt
  mkfifo cut.fifo
  (cat cut.txt > cut.fifo &)
  timeout 60 "$bin" align want.pidx -1 cut.fifo > cut.sam 2> err
  status=$?
  rm cut.fifo
  records=$(grep -vc '^@' cut.sam)
  [ "$records" -eq 10 ] || fail "input cut $where: $records records aligned, not 10"
  if [ "$where" = "after a header" ]; then
    [ $status -eq 0 ] || fail "input cut $where: status $status"
  else
    [ $status -ne 0 ] || fail "input cut $where: status 0"
    grep -q "malformed FASTQ record 11 in cut.fifo" err || fail "input cut $where: no message ($(tail -1 err))"
  fi
done <<'CUTS'
after a header|@r_cut
inside the sequence|@r_cut\nACGTACGTAC
after the plus line|@r_cut\nACGTACGTAC\n+
inside the quality|@r_cut\nACGTACGTAC\n+\nIIII
CUTS

# Too little memory: refused with a message and status 1, never an abort.
if (ulimit -v 400000 && "$bin" check_idx ACGTACGTACGT 10 > /dev/null 2>&1); then
  (ulimit -v 20000 && exec "$bin" align want.pidx -1 reads.fq > /dev/null 2> err)
  [ $? -eq 1 ] || fail "align with too little memory: status not 1"
  grep -q "Not enough memory" err || fail "align with too little memory: no message ($(tail -1 err))"
  mkdir mem
  cp tiny.pidx mem/x.pidx
  (ulimit -v 20000 && exec "$bin" index g.fa 12 mem/x.pidx 2> err)
  [ $? -eq 1 ] || fail "index with too little memory: status not 1"
  grep -q "Not enough memory" err || fail "index with too little memory: no message ($(tail -1 err))"
  cmp -s mem/x.pidx tiny.pidx || fail "index with too little memory: the older index was changed"
  only_files mem x.pidx
else
  echo "skipped the memory limits: this build cannot run under ulimit -v (a sanitizer build)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all faults passed"
