#!/usr/bin/env bash
# Every form of align output that carries a SAM header, read by the clients
# users pipe it into: samtools quickcheck and samtools view read it without a
# word, and Picard ValidateSamFile finds no error (the missing read group
# ignored only for runs that asked for none). The forms: single-end reads and
# pairs, with and without a read group, --all_hits, hybrid runs and a merged
# hybrid result, Windows line ends, paired runs given --novo, reads cut by
# -b and --trim, empty read files, and a read file name that holds a tab.
# Usage: sam_clients.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$(realpath "$1")
dir=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
if ! command -v samtools > /dev/null; then
  echo "skipped: samtools is not installed"
  exit 0
fi
picard=1
command -v PicardCommandLine > /dev/null || { picard=0; echo "skipped Picard checks: Picard is not installed"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

gzip -dc "$root/data/lambda_phage.fa.gz" > lambda.fa
"$bin" index lambda.fa 18 lambda.pidx 2> /dev/null || { echo "index failed"; exit 1; }
"$bin" single_reads lambda.fa 100 400 2 5 > se.fq 2> /dev/null || fail "single_reads"
"$bin" pair_reads lambda.fa 100 100 300 1 300 50 3 pe 2> /dev/null || fail "pair_reads"
sed 's/$/\r/' se.fq > crlf.fq
sed 's/$/\r/' pe_1.fq > crlf_1.fq
sed 's/$/\r/' pe_2.fq > crlf_2.fq
: > empty.fq
cp se.fq "tab$(printf '\t')name.fq"
rg=(--rg grp1 --pl ILLUMINA --pu unit1 --lb lib1 --sm sampleA --cn centre --ds "a description")

# name|align arguments after the index (read group arguments added where the name says rg)
runs=(
  "single|-1 se.fq"
  "single_rg|-1 se.fq RG --pg"
  "pairs|-1 pe_1.fq -2 pe_2.fq -p 3"
  "pairs_rg|-1 pe_1.fq -2 pe_2.fq RG --pg"
  "all_hits|-1 se.fq --all_hits -n 3"
  "hybrid|-1 se.fq -y hard"
  "hybrid_pairs_rg|-1 pe_1.fq -2 pe_2.fq -y hardpairs RG"
  "crlf|-1 crlf.fq"
  "crlf_pairs_rg|-1 crlf_1.fq -2 crlf_2.fq RG"
  "pairs_novo|-1 pe_1.fq -2 pe_2.fq --novo"
  "barcode_trim|-1 se.fq -b 6 --trim 20"
  "empty|-1 empty.fq"
  "empty_pairs|-1 empty.fq -2 empty.fq"
  "tab_name|-1 tab	name.fq"
)
checked=()
for run in "${runs[@]}"; do
  name=${run%%|*}
  IFS=' ' read -r -a words <<< "${run#*|}"
  args=()
  for w in "${words[@]}"; do
    if [ "$w" = RG ]; then args+=("${rg[@]}"); else args+=("$w"); fi
  done
  "$bin" align lambda.pidx "${args[@]}" > "$name.sam" 2> "$name.log" || { fail "$name: align status $?"; continue; }
  checked+=("$name")
done
# The hard reads of the hybrid run, realigned and merged under the first header.
"$bin" align lambda.pidx -1 hard.fq -a > hard.sam 2> hard.log || fail "realigning hard.fq"
"$bin" merge_sam hybrid.sam hard.sam > merged.sam 2> merge.log || fail "merge_sam"
checked+=(merged)

for name in "${checked[@]}"; do
  sam=$name.sam
  head -1 "$sam" | grep -q $'^@HD\tVN:' || fail "$name: no header"
  samtools quickcheck "$sam" || fail "$name: samtools quickcheck refuses it"
  samtools view -c "$sam" > count 2> view.err || fail "$name: samtools view fails"
  [ -s view.err ] && fail "$name: samtools view says $(head -1 view.err)"
  want=$(grep -vc '^@' "$sam")
  [ "$(cat count)" -eq "$want" ] || fail "$name: samtools read $(cat count) records of $want"
  if [ $picard -eq 1 ]; then
    ignore=()
    case $name in
      *_rg) ;;
      *) ignore=(IGNORE=MISSING_READ_GROUP IGNORE=RECORD_MISSING_READ_GROUP) ;;
    esac
    PicardCommandLine ValidateSamFile "I=$sam" MODE=SUMMARY "${ignore[@]}" > picard.out 2>&1 ||
      fail "$name: Picard ValidateSamFile: $(grep -m3 -E '^(ERROR|WARNING|Exception)' picard.out | tr '\n' ' ')"
  fi
done
# merge_sam keeps the header of the first file only.
[ "$(grep -c '^@PG' merged.sam)" -eq 1 ] || fail "merged: not the one @PG line of the first file"
[ "$(grep -c '^@PG' tab_name.sam)" -eq 1 ] || fail "tab_name: the @PG line broke in two"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "SAM clients: ${#checked[@]} outputs accepted"
