#!/usr/bin/env bash
# Rebuilds the rescue fixture: rescue_ref.fa (the golden reference plus chrR, a
# chromosome of ten copies of one element, 1% apart, between unique spacers) and
# the pairs rescue_1.fq and rescue_2.fq. Every sequence comes from our own
# simulators, so the files are repeatable; the pairs kept from each pool are
# the ones whose alignment went through a mate rescue (XT:A:M, S or W), a gap or
# a soft clip, plus some ordinary pairs, mates without a source and random pairs.
# Usage: make_rescue_pairs.sh <dunmere-basic> [output-dir]
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath "${2:-$here}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

seq_of() { awk -v c="$2" '/^>/ { p = (substr($1, 2) == c); next } p { printf "%s", $0 }' "$1"; }

# Eleven spacers and one element of random bases (every base substituted), then
# ten copies of the element, each mutated on its own.
chrA=$(seq_of "$here/ref.fa" chrA)
{ for i in $(seq 0 10); do echo ">s$i"; echo "${chrA:$((i * 150)):150}"; done
  echo ">e"; echo "${chrA:3000:700}"; } >seedset.fa
"$bin" random_genome seedset.fa 100 0 1 random 2>/dev/null
element=$(seq_of random.fa e)
{ for i in $(seq 1 10); do echo ">c$i"; echo "$element"; done; } >copies.fa
"$bin" random_genome copies.fa 1 0 1 diverged 2>/dev/null
{ echo ">chrR diverged repeats"
  { for i in $(seq 0 10); do
      seq_of random.fa "s$i"
      if [ "$i" -lt 10 ]; then seq_of diverged.fa "c$((i + 1))"; fi
    done; echo; } | fold -w 60
} >chrR.fa
cat "$here/ref.fa" chrR.fa >rescue_ref.fa
"$bin" random_genome rescue_ref.fa 1 1.5 1 mutated 2>/dev/null

# The pools: high error rates inside the repeats, mates with indels (reads of
# the mutated genome), short mates, long templates, random pairs.
"$bin" pair_reads chrR.fa 100 100 1500 7 300 50 0 p1 2>/dev/null
"$bin" pair_reads chrR.fa 100 100 3000 9 300 50 0 p2 2>/dev/null
"$bin" pair_reads mutated.fa 100 100 1000 3 300 50 0 p3 2>/dev/null
"$bin" pair_reads rescue_ref.fa 100 60 1000 8 300 50 0 p4 2>/dev/null
"$bin" pair_reads rescue_ref.fa 100 100 1000 4 480 120 0 p5 2>/dev/null
"$bin" pair_reads rescue_ref.fa 100 100 200 2 300 50 100 p6 2>/dev/null

# Pair numbers (1-based) kept from each pool.
declare -A keep
keep[p1]="
  46 79 114 189 195 208 235 257 291 354 378 384 390 439 450 526 647 696 698 758 837 838 865 895 896
  899 988 999 1005 1013 1035 1054 1081 1107 1147 1183 1188 1207 1287 1333 1336 1341 1348 1358"
keep[p2]="
  15 19 106 125 163 164 187 350 358 378 418 441 459 481 490 530 570 633 663 756 818 826 832 925 950
  963 977 989 1059 1108 1177 1287 1339 1368 1376 1387 1434 1588 1632 1667 1688 1689 1693 1724 1798
  1877 1901 1915 1967 1977 2031 2072 2166 2181 2188 2210 2236 2345 2355 2394 2469 2471 2524 2615 2713
  2762 2876 2919"
keep[p3]="
  11 12 33 35 56 77 84 99 123 126 144 145 155 157 159 185 186 202 214 221 224 245 258 263 267 270 307
  320 334 343 348 350 358 362 365 367 374 377 401 406 407 416 419 426 440 447 454 460 466 479 513 521
  527 537 547 557 559 576 593 615 618 638 675 692 729 731 734 749 778 798 805 812 813 840 843 848 884
  889 910 932 934 937 940 950 957 963 976 985"
keep[p4]="
  29 58 86 98 181 195 212 238 256 270 296 318 343 345 360 371 399 407 430 479 489 491 521 529 575 577
  602 619 626 629 630 634 686 708 798 818 853 865 876 877 886 898 949"
keep[p5]="
  5 80 94 106 108 109 155 220 231 279 284 295 298 300 331 338 415 453 470 476 488 509 513 607 651 661
  732 734 772 783 790 862 883 885 899 952 956 970 971 978"

# Writes the records numbered in $2 (file order) of the FASTQ file $1.
records() { awk -v list="$2" 'BEGIN { n = split(list, a, " "); for (i = 1; i <= n; ++i) want[a[i]] = 1 }
  { r = int((NR - 1) / 4) + 1 } (r in want)' "$1"; }

for pool in p1 p2 p3 p4 p5; do
  records "${pool}_1.fq" "${keep[$pool]}" >>picked_1.fq
  records "${pool}_2.fq" "${keep[$pool]}" >>picked_2.fq
done
# Mates without a source: mate 1 of a real pair, mate 2 random (named as mate 1).
first15=$(seq -s ' ' 1 15)
records p4_1.fq "$first15" >>picked_1.fq
records p4_1.fq "$first15" | awk 'NR % 4 == 1 { sub(/\/1$/, "/2") } { print }' >names_2.txt
records p6_2.fq "$first15" | awk 'NR == FNR { if (FNR % 4 == 1) name[FNR] = $0; next } FNR % 4 == 1 { $0 = name[FNR] } { print }' names_2.txt - >>picked_2.fq
# Both mates random.
records p6_1.fq "16 17 18 19 20" >>picked_1.fq
records p6_2.fq "16 17 18 19 20" >>picked_2.fq

# Pair numbers run on through the fixture.
for m in 1 2; do
  awk 'NR % 4 == 1 { sub(/^@[0-9]+/, "@" (NR + 3) / 4) } { print }' "picked_$m.fq" >"$out/rescue_$m.fq"
done
cp rescue_ref.fa "$out/rescue_ref.fa"
