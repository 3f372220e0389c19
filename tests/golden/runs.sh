# The golden runs: one line each, "name|align options" or "name|align options|index".
# The index field is "mode k" or "mode k reference"; without it a run uses the
# index of ref.fa built with GOLDEN_MODE and GOLDEN_KMER. The references and
# reads live beside this file; every run is single-threaded, so its output is
# fixed. The standard output of a run is compared as expected/<name>.sam
# (Novoalign-style lines included); a hybrid run takes its own name as the -y
# prefix, and its side files are compared as expected/<name>.fq or <name>_1.fq
# and _2.fq.
#
# pairs_interleaved.fq holds the pairs of pairs_1.fq and pairs_2.fq, mate 1
# and mate 2 alternately (paste -d '\n' of their records).
#
# contigs_ref.fa is ref.fa as a draft assembly: each chromosome cut into
# contigs of 1500 bases with 300 bases missing after each, so that reads hang
# over contig ends (awk: contig i of a chromosome is its bases i*1800+1 ..
# i*1800+1500, named chrom_i+1).
#
# rescue_1.fq and rescue_2.fq (made by make_rescue_pairs.sh) are pairs chosen
# for the mate rescues: rescue_ref.fa adds to ref.fa a chromosome of diverged
# repeats, where a mate is often found only next to its partner.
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
  "pair_rescue|-1 rescue_1.fq -2 rescue_2.fq -p 1|1 16 rescue_ref.fa"
  "pair_rescue_no_sw_pair|-1 rescue_1.fq -2 rescue_2.fq -p 1 -s|1 16 rescue_ref.fa"
  "single_all_kmers_k14|-1 reads.fq -p 1|0 14"
  "pair_all_kmers_k14|-1 pairs_1.fq -2 pairs_2.fq -p 1|0 14"
  "single_spaced_k20|-1 reads.fq -p 1|2 20"
  "pair_rescue_spaced_k20|-1 rescue_1.fq -2 rescue_2.fq -p 1|2 20 rescue_ref.fa"
  "pair_infer_tlen|-1 pairs_1.fq -2 pairs_2.fq -p 1 --infer_tlen"
  "pair_rescue_infer_tlen|-1 rescue_1.fq -2 rescue_2.fq -p 1 --infer_tlen|1 16 rescue_ref.fa"
  "pair_interleaved|-1 pairs_interleaved.fq --interleaved -p 1"
  "single_contigs|-1 reads.fq -p 1|1 16 contigs_ref.fa"
  "single_contigs_clip_ends|-1 reads.fq -p 1 --clip_ends|1 16 contigs_ref.fa"
  "pair_contigs_clip_ends|-1 pairs_1.fq -2 pairs_2.fq -p 1 --clip_ends|1 16 contigs_ref.fa"
  "single_spaced_contiguous_k14|-1 reads.fq -p 1|3 14"
)
GOLDEN_KMER=16
GOLDEN_MODE=1

# Paths a run must keep going through, checked on its output: "name|awk
# condition on a record line (fields split at tabs)|count test|what it is".
# The expected files could otherwise be regenerated without them unnoticed;
# the counts ask for about half of what the committed output holds.
GOLDEN_PATHS=(
  "pair_rescue|/\tXT:A:M(\t|$)/|>= 4|mates placed by the mismatch scan next to their partner (XT:A:M)"
  "pair_rescue|/\tXT:A:S(\t|$)/|>= 60|mates without candidates rescued next to their partner (XT:A:S)"
  "pair_rescue|/\tXT:A:W(\t|$)/|>= 24|discordant mates rescued next to their partner (XT:A:W)"
  "pair_rescue|\$6 ~ /[ID]/|>= 60|mates placed with a gap (I or D in the CIGAR)"
  "pair_rescue|\$6 ~ /S/|>= 20|soft-clipped mates (S in the CIGAR)"
  "pair_rescue|/\tXT:A:[SW](\t|$)/ && \$6 ~ /[ID]/|>= 28|rescued mates placed with a gap"
  "pair_rescue|int(\$2 / 8) % 2 == 1 && int(\$2 / 4) % 2 == 0|>= 5|mapped mates beside an unmapped partner"
  "pair_rescue_no_sw_pair|/\tXT:A:W(\t|$)/|>= 70|lone mates rescued by the discordant scan (XT:A:W)"
  "pair_rescue_no_sw_pair|/\tXT:A:S(\t|$)/|== 0|no rescue of a mate without candidates under -s"
  "pair_rescue_spaced_k20|/\tXT:A:[MSW](\t|$)/|>= 70|rescued mates on a spaced-seed index"
  "single_contigs|\$6 ~ /S/|== 0|no soft clips without --clip_ends"
  "single_contigs_clip_ends|\$6 ~ /[0-9][0-9]S/|>= 13|reads over contig ends soft-clipped (10 or more bases)"
  "pair_contigs_clip_ends|\$6 ~ /[0-9][0-9]S/ && !/\tXT:A:[MSW]/|>= 20|mates over contig ends soft-clipped by the search"
)
