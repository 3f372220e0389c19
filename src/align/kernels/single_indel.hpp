// Direct placement of one indel between two ungapped placements of a read: a
// left one from left_start and a right one ending at right_end, which two seed
// hits a few bases apart on the genome give. The one-indel stage
// (align/one_gap_stage.hpp) and the lab command affine_nw use it.
#pragma once

#include <string>

#include "align/kernels/mm_gap.hpp"
#include "seq/bit_dna.hpp"

// Read positions (1-based) of the first two mismatches of the left placement,
// scanning from the read start (0 where there is none), and of the first two
// of the right placement, scanning from the read end (read length where there
// is none). All four keep those values when left_start lies past the genome.
void extend_one_del(const bit_DNA_t& genome, int& l1, int& l2, int& r1, int& r2, const bit_DNA_t& read,
                    unsigned int left_start, unsigned int right_end);

// Penalty of the best placement of one indel of |shift| bases (shift > 0: the
// right part lies further along the genome, a deletion; otherwise -shift read
// bases are inserted) with at most one mismatch on either side of it, or -1.
// On success writes cigar and the counts (end_run untouched).
int ordered_align(const bit_DNA_t& read, const bit_DNA_t& genome, unsigned int left_start,
                  unsigned int right_end, int shift, std::string& cigar, mm_gap_t& counts, int limit,
                  int match, int sub, int open, int ext);
