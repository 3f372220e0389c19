# The golden runs: one line each, "name|align options". The reference and reads
# live beside this file; every run is single-threaded, so its SAM is fixed.
GOLDEN_RUNS=(
  "single_default|-1 reads.fq -p 1"
  "single_ill13_barcode_trim|-1 reads_ill13_barcode.fq -p 1 --qual ill_13 -b 6 --trim 20 --rg grp1 --lb lib1 --pg"
  "single_ungapped|-1 reads.fq -p 1 -u -n 3"
)
GOLDEN_KMER=16
GOLDEN_MODE=1
