#!/usr/bin/env bash
# The Snakemake workflow (workflow/Snakefile) on two small samples of lambda
# read pairs, each cut into at least three chunks, with two cores: every
# sample's merged BAM passes samtools quickcheck and Picard ValidateSamFile and
# holds, after samtools view and a sort, the records of one unsplit
# --reproducible run of the sample with the same read group and template
# length. The second sample's templates are longer than align's default -i,
# so its estimate must reach its chunks. Exits 77 (skipped) when Snakemake,
# seqkit or samtools is missing.
# Usage: workflow.sh <dunmere-basic> <scratch-dir>
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in snakemake seqkit samtools; do
  if ! command -v $tool >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup --test-clients installs it)"
    exit 77
  fi
done
rm -rf "$scratch" && mkdir -p "$scratch"
cd "$scratch"
failed=0
fail() {
  echo "== $*"
  failed=1
}

# Lambda and a second chromosome repeating 3 kb of it: pairs from there have
# two equal placements, and the aligner draws between them.
gzip -dc "$root/data/lambda_phage.fa.gz" >lambda.fa
awk '!/^>/ { seq = seq $0 } END { print ">repeat"; print substr(seq, 10001, 3000) }' lambda.fa >repeat.fa
cat repeat.fa >>lambda.fa
# 700 pairs each: sample A from templates of 300 +- 30 (gzip input), sample B
# of 620 +- 40 (plain input), both with 1 % errors and 2 % random pairs.
"$bin" pair_reads lambda.fa 100 100 700 1 300 30 2 A 2>/dev/null
"$bin" pair_reads lambda.fa 100 100 700 1 620 40 2 B 2>/dev/null
gzip A_1.fq A_2.fq
printf 'sample\tfq1\tfq2\tplatform\nA\tA_1.fq.gz\tA_2.fq.gz\t\nB\tB_1.fq\tB_2.fq\tILLUMINA\n' >samples.tsv
cat >config.yaml <<EOF
samples: samples.tsv
reference: lambda.fa
outdir: results
aligner: $bin
kmer_size: 18
chunk_pairs: 250
tlen_pairs: 400
align_threads: 2
align_mem_mb: 200
sort_mem_mb: 100
split_threads: 1
tlen_threads: 2
merge_threads: 1
EOF

if ! snakemake -s "$root/workflow/Snakefile" --configfile config.yaml --cores 2 --quiet >snakemake.log 2>&1; then
  echo "== the workflow failed:"
  tail -40 snakemake.log
  exit 1
fi

# The cluster profiles parse and plan the same jobs (a dry run submits nothing;
# the two run side by side).
declare -A dry
for profile in slurm sbatch; do
  snakemake -s "$root/workflow/Snakefile" --configfile config.yaml --profile "$root/workflow/profiles/$profile" \
    -n --forceall >"dry_$profile.log" 2>&1 &
  dry[$profile]=$!
done
for profile in slurm sbatch; do
  wait "${dry[$profile]}" || { fail "a dry run with the $profile profile failed:"; tail -5 "dry_$profile.log"; }
  grep -q 'checkpoint split_pairs:' "dry_$profile.log" || fail "the $profile dry run plans no split_pairs job"
done
grep -q 'slurm_account=my_account' dry_slurm.log || fail "the slurm profile's default resources are not applied"

for s in A B; do
  bam=results/bam/$s.bam
  [ -f "$bam" ] || { fail "no $bam"; continue; }
  chunks=$(find results/chunks/$s -name "${s}_1.part_*.fq.gz" | wc -l)
  [ "$chunks" -ge 3 ] || fail "sample $s was cut into $chunks chunks, not at least 3"
  samtools quickcheck "$bam" || fail "samtools quickcheck refuses $bam"
  for f in results/bam/$s.bam.bai results/qc/$s.flagstat.txt results/qc/$s.stats.txt; do
    [ -s "$f" ] || fail "no $f"
  done
  ls results/qc/$s.plots/*.png >/dev/null 2>&1 || fail "plot-bamstats drew no pictures for $s"
  samtools view -H "$bam" | grep '^@RG' >"rg_$s" || true
  [ "$(cat "rg_$s")" = "@RG	ID:$s	PL:ILLUMINA	SM:$s	LB:$s" ] || fail "$bam does not have the one read group of $s: $(cat "rg_$s")"

  # One unsplit run of the sample with the options the chunks had, through
  # the same sort and merge (samtools merge moves each record's RG tag to its
  # end, and the comparison is of whole records).
  fq1=$(awk -F'\t' -v s=$s '$1 == s { print $2 }' samples.tsv)
  fq2=$(awk -F'\t' -v s=$s '$1 == s { print $3 }' samples.tsv)
  read -r -a tlen <results/tlen/$s.options || tlen=()
  "$bin" align results/index/reference.pidx -1 "$fq1" -2 "$fq2" -p 2 --reproducible \
    --rg $s --sm $s --lb $s --pl ILLUMINA "${tlen[@]}" 2>"unsplit_$s.log" |
    samtools sort -o "unsplit_$s.sorted.bam" - 2>>"unsplit_$s.log" &&
    samtools merge -f -o "unsplit_$s.bam" "unsplit_$s.sorted.bam" || { fail "the unsplit run of $s failed"; continue; }
  samtools view "unsplit_$s.bam" | sort >"unsplit_$s.records"
  samtools view "$bam" | sort >"merged_$s.records"
  [ "$(wc -l <"unsplit_$s.records")" -eq 1400 ] || fail "the unsplit run of $s wrote $(wc -l <"unsplit_$s.records") records"
  cmp -s "unsplit_$s.records" "merged_$s.records" ||
    { fail "the merged chunks of $s differ from one unsplit run:"; diff "unsplit_$s.records" "merged_$s.records" | head -4 | cut -c1-200 || true; }

  if command -v PicardCommandLine >/dev/null; then
    PicardCommandLine ValidateSamFile I="$bam" MODE=SUMMARY >"picard_$s.out" 2>&1 ||
      fail "Picard ValidateSamFile refuses $bam: $(grep -m3 'ERROR' "picard_$s.out")"
  else
    echo "skipped Picard check of $s: Picard is not installed"
  fi
done

# Sample B's templates (620 +- 40) do not fit the default -i 550: the estimate says so.
read -r m_opt m_val i_opt i_val <results/tlen/B.options || true
if [ "$m_opt" != "-m" ] || [ "$i_opt" != "-i" ] || [ "$m_val" -lt 590 ] || [ "$m_val" -gt 650 ] || [ "$i_val" -lt 700 ]; then
  fail "the template length of B is '$(cat results/tlen/B.options)', not about -m 620 and -i above 700"
fi
exit $failed
