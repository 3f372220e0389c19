// Mapping quality: falls with competing alignments and the errors of the
// chosen one, rises when the competitors are clearly worse. Two seed-coverage
// figures enter it: read bases covered by seeds whose hits were aligned, and
// bases covered only by seeds too repetitive to use.
#pragma once

#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/kernels/pen_tester.hpp"

// The run record; the functions below read its settings and index tables.
struct pike_params_t;

// Sorts both position lists and computes the two coverages (seeds span
// kmer_size bases from their 1-based read position).
void calc_total_mega(std::vector<int>& aligned_pos, std::vector<int>& repeat_pos, int& cov_aligned,
                     int& cov_repeat, const pike_params_t* params);

// Quality of a single-end alignment. second may be null; mm_diff is set from
// it (and kept otherwise); second_count is the number of second-best hits.
int calc_mapq(const align_loc_t* best, const align_loc_t* second, std::vector<int>& aligned_pos,
              std::vector<int>& repeat_pos, int& cov_aligned, int& cov_repeat, int& mm_diff, int read_len,
              int second_count, const pike_params_t* params, int mate, const pen_tester& pen);

// Quality of one mate within a pair; near_count and far_count count the
// competing pairs close to and far from the chosen one.
int calc_mapq_pair(const align_loc_t* loc, std::vector<int>& aligned_pos, std::vector<int>& repeat_pos,
                   int& cov_aligned, int& cov_repeat, int mm_diff, int read_len, int near_count,
                   int far_count, const pike_params_t* params, int mate, const pen_tester& pen);

// The quality of a soft-clipped placement of --clip_ends (kind 'N' with an S
// in its CIGAR): mapq scaled by the placement's local score over the score of
// the whole read matching, so that a read half clipped away keeps half its
// confidence. Other alignments keep mapq.
int clipped_mapq(int mapq, const align_loc_t& a, int read_len, const pike_params_t* params);
