// CIGAR text and error counts from alignment paths.
//
// Paths hold one byte per alignment column (0 match, 1 insertion, 2 deletion,
// 3 mismatch), written from the alignment end backwards.
#pragma once

#include <string>

#include "align/kernels/mm_gap.hpp"
#include "seq/bit_dna.hpp"

// CIGAR of a global path. pos enters as the window start and leaves as the
// genome position of the first aligned reference base; offset is -1 in the
// aligner. Short end runs next to an insertion are folded into it (end_pen_len).
std::string path2cigar(const std::string& path, unsigned int& pos, int offset, mm_gap_t& counts,
                       int end_pen_len, bool extended);

// CIGAR of a local path with soft clips before and after it.
std::string path2cigar_local(const std::string& path, int clip_start, int read_len, mm_gap_t& counts,
                             bool extended);
