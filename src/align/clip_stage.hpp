// --clip_ends: local placements with soft clips, from the local re-alignment
// the mate rescue already has, for a mate the search left without an
// acceptable alignment (a read hanging over the end of a contig, across which
// no placement may run) and for one whose best alignments end loosely (a gap
// or junk within the end-penalty length of a read end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/search_state.hpp"

// Runs after the search stages of mate m. A mate without an acceptable
// alignment gets local placements around the read starts its seeds point at;
// a mate whose best alignments end loosely gets them re-aligned locally where
// they lie. Each local placement stays within its chromosome, scores at least
// as much as 25 matching bases and has at most the mate's mismatches; its
// penalty is read length x SW match score - local score.
void clip_stage(search_state_t& st, int m);

namespace clip_detail {

// Whether an alignment ends loosely: its CIGAR begins or ends with an
// insertion or deletion, a gap lies within end_len read bases of a read end,
// or two or more of the first or last end_len bases mismatch. read is the
// copy the alignment was made on.
bool loose_end(const align_loc_t& a, const bit_DNA_t& read, const bit_DNA_t& genome, int end_len);

// A read start the seeds of the mate point at: its strand, the 1-based
// genome position of the read's first base were it ungapped (below 1 for a
// read hanging over the genome start), a seed hit that lies on the
// chromosome, and how many seed hits point at it.
struct seed_start_t {
  int strand = 0;
  int64_t start = 0;
  uint64_t anchor = 0;
  int support = 0;
};

// Up to n starts, most seed hits first (then by strand and position), from
// seeds looked up with at most max_hits hits.
std::vector<seed_start_t> seed_starts(const search_state_t& st, size_t n, int max_hits);

}  // namespace clip_detail
