// The string aligners and printers of the alignment lab commands (all_sw,
// affine_nw): the program's global and local recurrences on two sequences
// typed on the command line, the reference first, then the read.
#pragma once

#include <ostream>
#include <string>

// Global in the read, free or anchored at the reference ends; characters compare
// exactly. A mismatch costs match + mismatch, an inserted read character match
// plus the gap terms, the first gap base open and each further one extend (or
// mismatch within end_len rows of a free read end). Returns the penalty and a
// path over the whole reference, or -1 and an empty path beyond limit (or when
// the matrix cannot be allocated).
int mu_affine(std::string& path, const std::string& ref, const std::string& read, bool fixed_start,
              bool fixed_end, int band, int match, int mismatch, int open, int extend, unsigned int limit,
              int end_len);

// Local alignment, letters compared ignoring case; a gap of L bases costs
// gap + (L - 1) * extend. On return read_skip and ref_skip count the read and
// reference characters before the local alignment. Score 0 and an empty path
// when the matrices cannot be allocated.
int mu_affine_sw(std::string& path, unsigned int& ref_skip, unsigned int& read_skip, const std::string& ref,
                 const std::string& read, int band, int match, int mismatch, int gap, int extend);

// A global path as three lines: markers ("*" for a mismatch), reference, read.
void print_SW_path2(std::ostream& out, const std::string& path, const std::string& ref, const std::string& read);

// A local path as two lines, reference above read, the parts outside the
// alignment set off by "|".
void print_local_path(std::ostream& out, const std::string& path, int ref_skip, int read_skip,
                      const std::string& ref, const std::string& read);
