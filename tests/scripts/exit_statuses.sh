#!/usr/bin/env bash
# The exit status of every command for each kind of failure, as the README's
# table per command gives them: a command's usage or a bad argument, an input
# that cannot be opened, damaged input, and an output that cannot be written
# (a private full device, a closed pipe, a folder that is not there).
# Usage: exit_statuses.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$(realpath "$1")
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

seq=$(awk 'BEGIN { srand(11); split("ACGT", b, ""); for (i = 1; i <= 6000; i++) printf "%s", b[int(rand() * 4) + 1]; print "" }')
printf '>chr1\n%s\n' "$seq" > genome.fa
printf 'ACGTACGTACGT\n' > headless.fa
printf '>c\nACGTACGT\n>c\nACGT\n' > twice.fa
printf '>a\nACGTACGTAC\n>b\nACGTACGTAC\n' > two.fa
{
  "$bin" index genome.fa 14 genome.pidx
  "$bin" single_reads genome.fa 60 40 1 0 > reads.fq
  "$bin" pair_reads genome.fa 60 60 40 1 200 20 0 pair
  "$bin" random_genome genome.fa 0.5 0.05 1 mut
  "$bin" single_reads mut.fa 60 40 1 0 > mut.fq
  "$bin" align genome.pidx -1 mut.fq > mut.sam
  "$bin" align genome.pidx -1 pair_1.fq -2 pair_2.fq > pair.sam
} 2>/dev/null || fail "making the fixtures"
head -n 6 reads.fq > cut.fq                      # the second record has no quality
printf '@r\nACGT\n+\nII\001I\n' > control.fq     # a control byte in a quality
head -n 8 pair_2.fq > short_2.fq                 # mate file shorter than mate 1
printf '@SQ\tSN:chr1\tLN:6000\nr1\tabc\tchr1\t1\t0\t*\t*\t0\t0\tA\tI\n' > flag.sam
printf 'x\n' > bad.map
printf 'ACGTACGT\n' > raw.txt
printf '1\tA\tG\n' > e.edits
printf '##fileformat=VCFv4.1\n' > e.vcf
printf 'not an index\n' | gzip > fake.pidx

# A full device of our own: nothing on the machine's /dev is written.
have_full=0
mknod full c 1 7 2>/dev/null && have_full=1

# status | arguments; ">full" sends standard output to the full device,
# "|closed" to a pipe whose reader has gone.
while IFS='|' read -r want args; do
  want=${want// /}
  [ -n "$want" ] || continue
  args=${args# }
  out=out.txt
  mode=plain
  case $args in
    *' >full') args=${args% >full}; out=full; mode=full ;;
    *' |closed') args=${args% |closed}; mode=closed ;;
  esac
  [ "$mode" = full ] && [ $have_full -eq 0 ] && continue
  # shellcheck disable=SC2086
  if [ "$mode" = closed ]; then
    (sleep 0.2; "$bin" $args 2>err.txt; echo $? > status.txt) | true
    got=$(cat status.txt)
  else
    "$bin" $args > "$out" 2>err.txt
    got=$?
  fi
  [ "$got" = "$want" ] || fail "$args ($mode): status $got, expected $want ($(tail -1 err.txt))"
done <<'CASES'
2 | nonsense
0 | --help
0 | --version
3 | index
3 | index -X genome.fa 14 o.pidx
4 | index -I 9 genome.fa 14 o.pidx
16 | index genome.fa 40 o.pidx
2 | index -I 2 genome.fa 15 o.pidx
1 | index nope.fa 14 o.pidx
3 | index headless.fa 14 o.pidx
2 | index twice.fa 14 o.pidx
1 | index genome.fa 14 nodir/o.pidx
1 | index genome.fa 14 /dev/stdout >full
3 | align
3 | align genome.pidx -1 reads.fq -p x
1 | align nope.pidx -1 reads.fq
1 | align fake.pidx -1 reads.fq
3 | align genome.pidx -1 nope.fq
1 | align genome.pidx -1 cut.fq
1 | align genome.pidx -1 pair_1.fq -2 short_2.fq
1 | align genome.pidx -1 reads.fq >full
1 | align genome.pidx -1 reads.fq |closed
3 | single_reads
3 | single_reads genome.fa x 10 1 1
3 | single_reads nope.fa 60 10 1 1
3 | single_reads headless.fa 60 10 1 1
3 | single_reads genome.fa 60 2000 1 1 >full
3 | single_reads genome.fa 60 2000 1 1 |closed
3 | gap_reads nope.fa 60 10 1 1 2
3 | gap_reads genome.fa 60 2000 1 1 2 >full
3 | pair_reads nope.fa 60 60 10 1 200 20 0 p
3 | pair_reads genome.fa 60 60 10 1 200 20 0 nodir/p
3 | random_genome
3 | random_genome nope.fa 0.5 0.05 1 m
3 | random_genome headless.fa 0.5 0.05 1 m
3 | random_genome genome.fa 0.5 0.05 1 nodir/m
3 | check_single
3 | check_single mut.fa.map mut.sam x 40 10 c
1 | check_single mut.fa.map nope.sam 10 40 10 c
1 | check_single mut.fa.map flag.sam 10 40 10 c
1 | check_single bad.map mut.sam 10 40 10 c
1 | check_single mut.fa.map mut.sam 10 40 10 nodir/c
1 | check_single mut.fa.map mut.sam 10 40 10 c >full
3 | check_pair pair.sam x 40 10 50 c
1 | check_pair nope.sam 10 40 10 50 c
1 | check_pair flag.sam 10 40 10 50 c
1 | check_pair pair.sam 10 40 10 50 c |closed
3 | check_edits
3 | check_edits e.edits e.vcf x 1 1 1 c
1 | check_edits e.edits e.vcf -1 1 1 1 c
1 | check_edits nope.edits e.vcf 1 1 1 1 c
1 | check_edits e.edits e.vcf 1 1 1 1 nodir/c
3 | subseq
3 | subseq genome.fa x 10
2 | subseq genome.fa 10 5
1 | subseq nope.fa 1 10
1 | subseq headless.fa 1 10
1 | subseq two.fa 1 5
1 | subseq genome.fa 1 5000 >full
3 | qual_convert S Q reads.fq
3 | qual_convert S I nope.fq
3 | qual_convert S I cut.fq
3 | qual_convert S I reads.fq >full
3 | fastq_stats
3 | fastq_stats nope.fq
3 | fastq_stats control.fq
3 | fastq_stats reads.fq |closed
3 | fastq_trim x 20 reads.fq
3 | fastq_trim 20 20 nope.fq
2 | fastq_trim 20 20 cut.fq
3 | fastq_trim 20 20 reads.fq >full
3 | fastq_filter x 50 s reads.fq
1 | fastq_filter 20 50 s nope.fq
2 | fastq_filter 20 50 s cut.fq
2 | fastq_filter 20 50 s genome.fa
1 | fastq_filter 20 50 s pair_1.fq short_2.fq
1 | fastq_filter 20 50 nodir/s reads.fq
3 | fq_len_filter x s reads.fq
1 | fq_len_filter 20 s nope.fq
2 | fq_len_filter 20 s cut.fq
1 | fq_len_filter 20 nodir/s reads.fq
3 | sample_reads x s reads.fq
3 | sample_reads 1000 s reads.fq
1 | sample_reads 10 s nope.fq
1 | sample_reads 10 s pair_1.fq cut.fq
1 | sample_reads 10 nodir/s reads.fq
3 | raw2fasta
1 | raw2fasta nope.txt
1 | raw2fasta raw.txt >full
3 | merge_sam
1 | merge_sam mut.sam nope.sam
1 | merge_sam mut.sam mut.sam |closed
3 | index_depth
3 | index_depth genome.fa x
3 | index_depth nope.fa 10
1 | index_depth genome.fa 10 >full
3 | check_idx
3 | check_idx ACGT x
1 | check_idx ACGTACGTACGT 4 >full
3 | affine_nw
1 | affine_nw ACGTACGT ACGTACGT 5 1 3 5 2 0 >full
3 | all_sw
1 | all_sw ACGTACGT ACGTACGT 5 1 3 5 2 1 3 5 2 0 >full
CASES

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every status as the README gives it"
