# Per-mate accuracy of a paired SAM file of pair_reads pairs: every primary
# mapped line is judged against its own mate's origin (check_pair judges a pair
# by its mate-1 line). The start compared is the unclipped one, so soft clips
# do not count as misplacement.
#
#   samtools view -F 0x900 pairs.sam | awk -v min_mapq=20 -v top_mapq=60 -v wiggle=10 -f bench/mate_accuracy.awk
#
# Prints one line of counts: mates mapped, mapped with MAPQ >= min_mapq, wrong
# among those, and how many of the wrong ones have a path that starts or ends
# with an insertion or deletion (the mark of a placement forced into the edge
# of a window), the mates with MAPQ >= top_mapq (the aligner's full
# confidence: 60 for most, 42 for Bowtie2) and the wrong ones among them, plus
# the wrong ones by XT kind.
BEGIN {
  FS = "\t"
  if (min_mapq == "") min_mapq = 20
  if (top_mapq == "") top_mapq = 60
  if (wiggle == "") wiggle = 10
}
/^@/ { next }
{
  flag = $2 + 0
  if (int(flag / 256) % 2 || int(flag / 2048) % 2) next
  if (int(flag / 4) % 2) next
  mapped++
  if ($5 + 0 < min_mapq) next
  confident++
  top = $5 + 0 >= top_mapq
  top_mates += top
  n = split($1, part, ";")
  if (n < 5) next
  split(part[2], cp, ":")
  chrom = cp[1]
  if (chrom == "*") next
  p1 = substr(part[2], length(chrom) + 2) + 0
  p2 = part[3] + 0
  sub(/\/.*/, "", part[5])
  strand = part[5] + 0
  mate = int(flag / 64) % 2 ? 1 : 2
  want = (mate == 1) == (strand == 0) ? p1 : p2
  start = $4 + 0
  if (match($6, /^[0-9]+S/)) start -= substr($6, 1, RLENGTH - 1) + 0
  d = start - want
  if (d < 0) d = -d
  if ($3 == chrom && d <= wiggle) next
  wrong++
  top_wrong += top
  core = $6
  sub(/^[0-9]+S/, "", core)
  sub(/[0-9]+S$/, "", core)
  if (core ~ /^[0-9]+[ID]/ || core ~ /[0-9]+[ID]$/) edge++
  kind = "-"
  for (i = 12; i <= NF; i++) if (substr($i, 1, 5) == "XT:A:") kind = substr($i, 6, 1)
  by_kind[kind]++
}
END {
  kinds = ""
  for (k in by_kind) kinds = kinds " " k ":" by_kind[k]
  printf "mates_mapped %d mapq>=%d %d wrong %d (%.4f%%) edge_path %d mapq>=%d %d wrong %d kinds%s\n", mapped,
    min_mapq, confident, wrong, confident ? 100 * wrong / confident : 0, edge, top_mapq, top_mates, top_wrong, kinds
}
