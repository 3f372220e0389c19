// A worker's private state for one read or read pair on its way through
// intake, search and output. Made once per worker and reset per read; the
// search touches nothing else but the run's read-only settings and index.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/kernels/gapped_search.hpp"
#include "align/kernels/seeds.hpp"
#include "align/kernels/sw_nw.hpp"
#include "align/kernels/ungapped.hpp"
#include "align/kernels/vector_sw.hpp"
#include "align/params.hpp"

// The longest read the search takes; a longer one is written unmapped and
// counted. Up to this length the window scorer keeps every penalty of the
// default scores in its 16-bit lanes (1537 bases would still fit), and the
// path aligner of one mate needs a few megabytes: its matrix grows with the
// square of the length, since the gap allowance grows with the read.
constexpr int longest_read = 1500;

// What the search of one mate leaves for the hit selection and the output.
struct mate_state_t {
  align_store_t store{0};              // the mate's alignments, both tiers
  std::vector<int> aligned_pos[2];     // per strand: read positions of seeds whose hits were aligned
  std::vector<int> repeat_pos[2];      // per strand: seeds set aside as too frequent or without positions
  sw_nw aligner;                       // global and local paths of the mate (mate rescue)
  vector_sw scorer;                    // vectorised window scores of the mate (mate rescue)
  bool aligner_ready = false;          // aligner set up for the current read
  bool scorer_ready = false;           // scorer set up for the current read
};

struct search_state_t {
  const pike_params_t* params;  // the run: settings, index, genome (read-only)
  pen_tester pen;               // private allowance model (its memo grows across reads)
  MT_random rng{0};             // packing of unknown bases, seed sampling, choice among ties
  spaced_masks masks;           // spaced-seed transform of the index mode

  fast_t reads[2][2];           // [mate][strand]; mate 1 strand 0 and mate 2 strand 1 in input orientation
  bit_DNA_t packed[2][2];       // the same, packed
  int read_len[2] = {0, 0};     // mate lengths after intake (mate 2 stays 0 single-end)
  bool skip[2] = {false, false};   // per mate: not searched, reported unmapped
  bool found[2] = {false, false};  // per mate: an alignment within the allowance was stored
  std::string name;             // record name of the current read
  std::string barcode[2];       // barcode cut from each mate

  std::array<mate_state_t, 2> mates;  // per mate: store and seed-position lists

  seed_list seeds[2];           // per strand, for the mate being searched
  seen_t tried_starts[2];       // per strand: read starts already tried
  tried_list tried[2];          // per strand: (start, seed position) tried by the ungapped stage
  tried_list tried_scratch;     // the buffer the one-indel stage sorts a tried list through

  int64_t nw_sw_read = 0;       // dynamic-programming alignments of the current read
  int64_t nw_sw_gapped = 0;     // windows the gapped stage scored since the worker last reported
  int64_t too_long = 0;         // mates longer than longest_read since the worker last reported
  mm_gap_t best_counts;         // error counts of the best alignment of the mate being searched
  window_queue queue;           // gapped-stage windows waiting for their paths

  explicit search_state_t(const pike_params_t* run);
  search_state_t(const search_state_t&) = delete;
  search_state_t& operator=(const search_state_t&) = delete;

  // Empties both stores and position lists, clears skip and found, and
  // releases the alignment work areas of the previous read.
  void begin_read();
};
