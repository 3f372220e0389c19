#!/usr/bin/env bash
# Checks of the benchmark genome generator on genomes of a few Mb: the command
# line refuses what it cannot use and leaves no file behind; a seed gives the
# same bytes every run and another seed other bytes; the FASTA has the asked
# length, the chromosome set and only A, C, G, T, N in lines of 60; the BED
# agrees with the FASTA and the summary; the class shares are near their
# targets; and the repeats really repeat (our index's k-mer histogram).
# Usage: synth_genome_test.sh <synth_genome> <dunmere-basic> <scratch-dir> <shared data dir>
set -euo pipefail
gen=$(realpath "$1")
bin=$(realpath "$2")
scratch=$3
# The bundled genomes live beside the repository; a checkout without them
# skips this check, as the suite's other data-bound tests do.
if [ ! -d "$4" ]; then
  echo "skipped: no genome data at $4"
  exit 77
fi
data=$(realpath "$4")
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"
training=("$data/lambda_phage.fa.gz" "$data/ecoli_536.fna.gz")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# ---- command line: status and message, no output left behind ---------------------------
expect_refused() {  # expect_refused STATUS MESSAGE_PART ARGS...
  local want=$1 part=$2 status=0
  shift 2
  "$gen" "$@" >out.txt 2>err.txt || status=$?
  [ "$status" = "$want" ] || fail "synth_genome $* exited $status, want $want"
  grep -q -- "$part" err.txt || fail "synth_genome $*: no '$part' in: $(cat err.txt)"
  [ ! -s out.txt ] || fail "synth_genome $* wrote to standard output"
  if ls refused.fa* >/dev/null 2>&1; then fail "synth_genome $* left $(ls refused.fa*)"; fi
}
expect_refused 3 "Usage:"
expect_refused 3 "Usage:" 2M refused.fa
expect_refused 3 "size must be" 0 refused.fa "${training[@]}"
expect_refused 3 "size must be" 999k refused.fa "${training[@]}"
expect_refused 3 "size must be" 5G refused.fa "${training[@]}"
expect_refused 3 "size must be" 2X refused.fa "${training[@]}"
expect_refused 3 "bad option" --order 9 2M refused.fa "${training[@]}"
expect_refused 3 "bad option" --seed 2M refused.fa "${training[@]}"
expect_refused 1 "cannot open training genome" 2M refused.fa "$scratch/no_such.fa"
printf ">tiny\nACGTACGTAC\n" >tiny.fa
expect_refused 1 "too few bases" 2M refused.fa tiny.fa
expect_refused 1 "cannot write" 2M "$scratch/no_such_dir/refused.fa" "${training[@]}"

# ---- the same seed gives the same bytes, another seed others ---------------------------
"$gen" --bed a.bed 2M a.fa "${training[@]}" 2>a.log
"$gen" --bed b.bed 2M b.fa "${training[@]}" 2>/dev/null
"$gen" --seed 2 1.5M c.fa "${training[@]}" 2>/dev/null
for suffix in .fa .bed; do cmp -s "a$suffix" "b$suffix" || fail "two runs differ in a$suffix"; done
cmp -s a.fa.summary.tsv b.fa.summary.tsv || fail "two runs differ in their summaries"
cmp -s <(head -c 1000000 a.fa) <(head -c 1000000 c.fa) && fail "seeds 1 and 2 give the same genome"

# ---- the FASTA: length, records, letters, lines -------------------------------------------
fasta_facts() {  # fasta_facts FILE -> "bases records placed long_lines bad_letters duplicate_names"
  awk '/^>/ { n++; name = substr($0, 2); if (seen[name]++) dup++; if (name !~ /^chrUn_/) placed++; next }
       { b += length($0); if (length($0) > 60) long++; if ($0 ~ /[^ACGTN]/) bad++ }
       END { print b + 0, n + 0, placed + 0, long + 0, bad + 0, dup + 0 }' "$1"
}
read -r bases records placed long bad dup < <(fasta_facts a.fa)
[ "$bases" = 2000000 ] || fail "2M gave $bases bases"
[ "$placed" = 24 ] || fail "$placed placed chromosomes, want 24"
[ "$records" -gt 24 ] || fail "no unplaced contigs ($records records)"
[ "$long$bad$dup" = 000 ] || fail "lines over 60: $long, lines with other letters: $bad, duplicate names: $dup"
read -r bases _ < <(fasta_facts c.fa)
[ "$bases" = 1500000 ] || fail "1.5M gave $bases bases"
grep -q "^chrY" a.log || fail "no progress line for chrY"

# ---- BED against FASTA and summary ---------------------------------------------------------
# Every BED interval lies inside its chromosome, N gaps are N in the FASTA and
# nothing else is, and the bases per class add up to the summary's.
awk -F'\t' 'NR == FNR { if (/^>/) { name = substr($0, 2); next } seq[name] = seq[name] $0; next }
  { if ($3 > length(seq[$1]) || $2 >= $3) { print "BED line outside its chromosome: " $0; bad = 1 }
    part = substr(seq[$1], $2 + 1, $3 - $2)
    if (($4 == "n_gap") != (part ~ /^N+$/)) { print "gap and N disagree: " $0; bad = 1 }
    if ($4 != "n_gap" && part ~ /N/) { print "N inside an element: " $0; bad = 1 } }
  END { exit bad }' a.fa a.bed || fail "BED and FASTA disagree"
awk -F'\t' 'NR == FNR { split($4, c, ":"); bed[c[1]] += $3 - $2; next }
  /^#/ || $1 == "class" || $1 == "total" || $1 == "background" { next }
  { if (bed[$1] != $2) { print $1 ": BED " bed[$1] + 0 ", summary " $2; bad = 1 } }
  END { exit bad }' a.bed a.fa.summary.tsv || fail "BED and summary disagree"

# ---- class shares near their targets --------------------------------------------------------
while read -r class low high; do
  share=$(awk -F'\t' -v c="$class" '$1 == c { print ($5 == "-" ? $4 : $5) }' a.fa.summary.tsv)
  awk -v s="$share" -v lo="$low" -v hi="$high" 'BEGIN { exit !(s >= lo && s <= hi) }' ||
    fail "$class share $share outside $low..$high"
done <<'TABLE'
alu_like 0.08 0.12
l1_like 0.10 0.20
microsatellite 0.006 0.014
minisatellite 0.003 0.016
low_complexity 0.003 0.009
segdup 0.01 0.09
n_gap 0.02 0.10
background 0.55 0.78
TABLE
gc=$(sed -n 's/^# GC share of the sequence \([0-9.]*\), CpG observed\/expected \([0-9.]*\)$/\1 \2/p' a.fa.summary.tsv)
read -r gc_share cpg_ratio <<<"$gc"
awk -v g="$gc_share" -v c="$cpg_ratio" 'BEGIN { exit !(g > 0.38 && g < 0.44 && c > 0.12 && c < 0.35) }' ||
  fail "GC share $gc_share or CpG ratio $cpg_ratio not human-like"

# ---- repeats repeat, background does not -------------------------------------------------------
# The index histogram: bucket b counts the distinct 22-mers seen 2^b to
# 2^(b+1) - 1 times. Even at 2 Mb the younger Alu-like copies must give
# thousands of keys seen 8 times or more; the background must keep most keys
# unique.
"$bin" index -I 0 a.fa 22 a.pidx 2>index.log >/dev/null
read -r unique frequent total < <(awk -F'[:,]' '/^[0-9]+:/ { t += $3; if ($1 == 0) u = $3; if ($1 >= 3) f += $3 }
  END { print u + 0, f + 0, t + 0 }' index.log)
[ "$frequent" -gt 1000 ] || fail "only $frequent 22-mers seen 8 times or more"
awk -v u="$unique" -v t="$total" 'BEGIN { exit !(u > 0.8 * t) }' || fail "only $unique of $total 22-mers unique"

[ "$failed" = 0 ] && echo "synth_genome checks passed"
exit "$failed"
