// Where the workers take their reads from: records held back from the readers
// (the first pairs, read ahead by the template estimate) and then the readers
// themselves, one read or one pair at a time, with the checks that keep the
// two mates of a pair together.
#pragma once

#include <cstddef>
#include <vector>

#include "align/params.hpp"

// Reads (or pairs) taken from the readers before the workers started; given
// out first, in input order.
struct held_reads_t {
  std::vector<fast_t> mate1;  // the read, or mate 1
  std::vector<fast_t> mate2;  // mate 2 of paired runs
  size_t next = 0;            // the first not yet given out
};

// Takes the next read, or the next pair into mate1 and mate2, from the held
// reads or else from the readers. Call under input_lock. False at the end of
// the input or when it must stop: a reader failed, the mate files differ in
// length, or the two mates of a pair carry different names (each recorded in
// the run status, which stops every worker's intake).
bool take_next_read(pike_params_t* params, fast_t& mate1, fast_t& mate2);

// Whether two records can be the mates of one pair: the same name as the
// reader keeps it (up to the first blank or "/", so "/1" and "/2" and comments
// do not count).
bool mate_names_agree(const fast_t& mate1, const fast_t& mate2);
