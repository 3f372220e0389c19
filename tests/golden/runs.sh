# The golden runs: one line each, "name|align options" or "name|align options|index".
# The index field is "mode k" or "mode k reference"; without it a run uses the
# index of ref.fa built with GOLDEN_MODE and GOLDEN_KMER. The references and
# reads live beside this file; every run is single-threaded, so its output is
# fixed. The standard output of a run is compared as expected/<name>.sam
# (Novoalign-style lines included); a hybrid run takes its own name as the -y
# prefix, and its side files are compared as expected/<name>.fq or <name>_1.fq
# and _2.fq.
GOLDEN_RUNS=(
  "single_default|-1 reads.fq -p 1"
  "single_ill13_barcode_trim|-1 reads_ill13_barcode.fq -p 1 --qual ill_13 -b 6 --trim 20 --rg grp1 --lb lib1 --pg"
  "single_ungapped|-1 reads.fq -p 1 -u -n 3"
  "single_hybrid|-1 reads.fq -p 1 -y single_hybrid"
  "single_hybrid_assemble|-1 reads.fq -p 1 -y single_hybrid_assemble --assemble"
  "single_novo|-1 reads.fq -p 1 --novo"
  "single_all_hits|-1 reads.fq -p 1 --all_hits -n 3"
  "pair_default|-1 pairs_1.fq -2 pairs_2.fq -p 1"
  "pair_hybrid|-1 pairs_1.fq -2 pairs_2.fq -p 1 -y pair_hybrid"
)
GOLDEN_KMER=16
GOLDEN_MODE=1

# Paths a run must keep going through, checked on its output: "name|awk
# condition on a record line (fields split at tabs)|count test|what it is".
# The expected files could otherwise be regenerated without them unnoticed;
# the counts ask for about half of what the committed output holds.
GOLDEN_PATHS=(
)
