// The global path aligner of dp_recurrences.hpp on base codes, computing only
// the cells that can still lie on an alignment within a penalty bound.
//
// Penalties never fall along a path, so every cell of the returned path costs
// at most the result. A pass with bound T therefore treats any value above T as
// unreachable: values up to T, and the choices between them (ties included:
// a rival above T can never tie a value up to T), come out exactly as in the
// full matrix, and each row keeps only the column span that holds such values.
// Passes start with a small bound and widen it to the caller's limit, so a
// cheap alignment costs a thin stripe of the matrix. Results and paths equal
// nw_align's for every input the pruned form accepts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "align/kernels/dp_recurrences.hpp"

namespace dp {

// Buffers of the pruned aligner, kept between calls.
struct nw_pruned_workspace {
  std::vector<uint32_t> rows;      // H, I and D penalties of two rows, (M+1) each
  std::vector<uint32_t> profile;   // substitution cost per read base (4) and window column (M+1)
  std::unique_ptr<uint8_t[]> dirs;  // per cell: H direction | I direction << 2 | D direction << 4
  size_t dir_capacity = 0;          // cells of dirs
};

// Whether the pruned form applies: costs must be non-negative (penalties then
// never fall) and small enough that sums stay in 32 bits, with a non-empty read
// and window. Other inputs go to nw_align.
bool nw_pruned_applies(const scores& s, int n, int M);

// Makes room for an (n+1) x (M+1) direction matrix; false when it cannot be allocated.
bool nw_pruned_reserve(nw_pruned_workspace& ws, int n, int M);

// nw_align on read codes 0-3 (n) against window codes (M, of which real_cols
// hold bases). Needs nw_pruned_applies and nw_pruned_reserve for n x M.
int nw_align_pruned(nw_pruned_workspace& ws, const uint8_t* read, int n, const uint8_t* ref, int M,
                    int real_cols, const scores& s, int band, bool fixed_start, bool fixed_end,
                    unsigned int limit, int end_len, std::string& path);

}  // namespace dp
