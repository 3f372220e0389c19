// Which form each read or pair is written in: SAM records (with --all_hits
// lines or as Novoalign-style lines) or, in hybrid mode, FASTQ records for the
// side files when the alignment is judged unreliable (or, with --assemble,
// when it may overlap a large insertion).
#pragma once

#include <string>

#include "align/kernels/align_store.hpp"
#include "align/pairing.hpp"
#include "align/params.hpp"
#include "align/search_flow.hpp"

struct search_state_t;

// The buffers one read's output goes to.
struct output_buffers_t {
  std::string* sam;      // standard output
  std::string* hybrid1;  // side file of single-end reads and mate 1
  std::string* hybrid2;  // side file of mate 2
};

// An alignment that may overlap a large insertion: many gap extensions for its
// length, or a read that starts with inserted bases.
bool assembly_candidate(const align_loc_t& a, int read_len);

// A mapped single-end read goes to the side file (hybrid mode only). mapq and
// xl are the values its SAM line would carry.
bool single_to_fastq(const pike_params_t* params, const align_loc_t& a, int mapq, int xl, int read_len);

// A pair with both mates mapped goes to the side files (hybrid mode only).
bool pair_to_fastq(const pike_params_t* params, const align_loc_t& a1, const align_loc_t& a2, const int mapq[2],
                   const int xl[2], const int read_len[2]);

// A pair with one mapped mate (alignment a) goes to the side files: always in
// hybrid mode, unless --assemble is off and the alignment has more gap
// openings than the hybrid gap allows.
bool lone_mate_to_fastq(const pike_params_t* params, const align_loc_t& a);

// The FASTQ record of a read in input orientation; suffix ("/1", "/2" or
// empty) follows the name.
void append_fastq(std::string& out, const std::string& name, const char* suffix, const fast_t& read);

// The output of a single-end read after its search.
void route_single(const output_buffers_t& out, const search_state_t& st, const single_hit_t& hit);

// The output of a pair after pair_mates.
void route_pair(const output_buffers_t& out, const search_state_t& st, const pair_state_t& ps,
                const pair_result_t& r);
