// The align command line: the presets, the option table with its checks and
// messages, and the usage text, which prints the record's own initial values.
#pragma once

#include <cstdint>
#include <string>

#include "align/align_run.hpp"
#include "cli/program.hpp"

// The speed/sensitivity settings that -f and -a replace as one block.
struct search_preset {
  int32_t max_occ;          // occurrence limit, ungapped stage
  int32_t sample_occ;       // sampling threshold, ungapped stage
  int32_t sample_occ_nw;    // sampling threshold, gapped stage
  int32_t max_occ_nw;       // occurrence limit, gapped stage
  int32_t look_ahead;       // seed look-ahead, ungapped stage
  int32_t kmer_pen;         // extra look-ahead factor, ungapped stage
  int32_t kmer_pen_div;     // divisor of kmer_pen
  int32_t look_ahead_nw;    // seed look-ahead, gapped stage
  int32_t kmer_pen_nw;      // extra look-ahead factor, gapped stage
  int32_t kmer_pen_div_nw;  // divisor of kmer_pen_nw
};

extern const search_preset FAST_PRESET;      // -f
extern const search_preset ACCURATE_PRESET;  // -a

// The usage text, one line per row, ending with an empty line.
std::string align_usage_text();

// Reads args (the index file name first, then the options) into run: the
// settings, the allowance prototype, the read file names (opened by the
// driver) and, with -y, the opened side files; then binds the run for those
// settings. Returns 0, or 3 after its message on standard error. Options are
// read and checked in a fixed order; the first failure wins.
int read_align_options(const command_args& args, align_run_t& run);
