# Accuracy of single-end reads simulated from a genome and aligned to contigs
# cut from it, each contig named ctg<i>_<start> (start: 1-based position of
# its first base in the genome). A primary mapped record is correct when its
# unclipped start, translated to genome coordinates, lies within wiggle of the
# read's origin (the read names of single_reads).
#
#   samtools view -F 0x900 reads.sam | awk -v wiggle=10 -v min_mapq=20 -f bench/contig_accuracy.awk
#
# Prints: reads, mapped, correct among mapped, mapped with MAPQ >= min_mapq,
# wrong among those, and the mapped records with a soft clip.
BEGIN { FS = "\t"; if (wiggle == "") wiggle = 10; if (min_mapq == "") min_mapq = 20 }
/^@/ { next }
{
  flag = $2 + 0
  if (int(flag / 256) % 2 || int(flag / 2048) % 2) next
  reads++
  if (int(flag / 4) % 2) next
  mapped++
  split($1, part, ";")
  split(part[2], cp, ":")
  want = substr(part[2], length(cp[1]) + 2) + 0
  n = split($3, name, "_")
  start = name[n] + $4 - 1
  if (match($6, /^[0-9]+S/)) start -= substr($6, 1, RLENGTH - 1) + 0
  if ($6 ~ /S/) clipped++
  d = start - want
  if (d < 0) d = -d
  ok = cp[1] != "*" && d <= wiggle
  correct += ok
  if ($5 + 0 >= min_mapq) {
    confident++
    if (!ok) wrong++
  }
}
END {
  printf "reads %d mapped %d (%.2f%%) correct %d (%.3f%% of mapped) mapq>=%d %d wrong %d (%.3f%%) clipped %d\n",
    reads, mapped, 100 * mapped / reads, correct, mapped ? 100 * correct / mapped : 0, min_mapq, confident, wrong,
    confident ? 100 * wrong / confident : 0, clipped
}
