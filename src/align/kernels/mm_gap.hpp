// Error counts of one alignment.
#pragma once

#include <cstdint>

struct mm_gap_t {
  int32_t mismatches = 0;  // mismatched bases
  int32_t gap_opens = 0;   // runs of inserted or deleted bases
  int32_t gap_exts = 0;    // sum over gaps of (length - 1)
  int32_t end_run = 0;     // shorter of the first and last aligned runs (gapped paths only)
};
