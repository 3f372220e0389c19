#!/usr/bin/env python3
"""Template length options (-m and -i) from the SAM of a first portion of a
sample's pairs, printed as align options on standard output ("-m 312 -i 540"),
or nothing when too few pairs tell: the aligner's defaults then hold.

Counted are pairs whose mates both map uniquely (MAPQ at least 20) to one
chromosome on opposite strands, no farther apart than 10 000 bases, each pair
once; the proper-pair flag is not asked for, as it depends on the -i of the
very run that is being measured. The estimate is robust to a tail of chimeric
pairs: -m is the mean of the lengths within two interquartile ranges of the
quartiles, -i the larger of the upper quartile plus three interquartile ranges
and that mean plus four standard deviations.

Usage: template_length.py < first_pairs.sam > options.txt
"""
import math
import sys

FARTHEST = 10000
MIN_PAIRS = 30
MIN_MAPQ = 20


def lengths_of(lines):
    for line in lines:
        if line.startswith("@"):
            continue
        f = line.rstrip("\n").split("\t")
        if len(f) < 11:
            continue
        flag, mapq, rnext, tlen = int(f[1]), int(f[4]), f[6], int(f[8])
        if flag & 0x1 == 0 or flag & 0x4 or flag & 0x8 or flag & 0x40 == 0 or flag & 0x900:
            continue
        if rnext != "=" or mapq < MIN_MAPQ or bool(flag & 0x10) == bool(flag & 0x20):
            continue
        if 0 < abs(tlen) <= FARTHEST:
            yield abs(tlen)


def quantile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(q * len(sorted_values)))]


def options(lengths):
    if len(lengths) < MIN_PAIRS:
        return None
    v = sorted(lengths)
    q1, q3 = quantile(v, 0.25), quantile(v, 0.75)
    iqr = q3 - q1
    kept = [x for x in v if q1 - 2 * iqr <= x <= q3 + 2 * iqr]
    mean = sum(kept) / len(kept)
    sd = math.sqrt(sum((x - mean) ** 2 for x in kept) / len(kept))
    avg = max(1, round(mean))
    top = max(avg, math.ceil(max(q3 + 3 * iqr, mean + 4 * sd)))
    return avg, top, len(v)


def main():
    found = options(list(lengths_of(sys.stdin)))
    if found is None:
        print("template length: too few uniquely placed pairs, keeping the aligner's defaults", file=sys.stderr)
        return
    avg, top, n = found
    print(f"template length: {n} pairs, -m {avg} -i {top}", file=sys.stderr)
    print(f"-m {avg} -i {top}")


if __name__ == "__main__":
    main()
