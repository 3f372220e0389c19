// Scoring an aligner's SAM output for simulated reads against the truth in
// the read names, optionally through the position map of a mutated genome.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/position_map.hpp"

// One SAM record split at TABs; every line handed to a kernel has at least 11 fields.
using sam_line_t = std::vector<std::string>;

// Consecutive lines of one read (or one pair) sharing their first field.
using sam_group_t = std::vector<sam_line_t>;

struct check_settings_t {
  const position_map_t* map = nullptr;  // reference -> mutated positions; nullptr compares positions directly
  long long wiggle = 0;                 // largest distance from the truth that is still correct
  long long min_mapq = 0;               // MAPQ a read needs to count as confidently mapped
  long long min_len = 0;                // pairs: mates shorter than this on both ends are not counted
};

struct check_counts_t {
  uint64_t mapped = 0;          // reads (pairs) with an alignment
  uint64_t unique_mapped = 0;   // of those, with a single alignment
  uint64_t mapq_mapped = 0;     // of those, with MAPQ >= min_mapq
  uint64_t correct = 0;         // mapped and placed at the truth
  uint64_t unique_correct = 0;  // correct with a single alignment
  uint64_t mapq_correct = 0;    // correct with a single alignment and MAPQ >= min_mapq
  uint64_t alignments = 0;      // alignments of all groups (the caller adds each group's count)
};

struct check_outputs_t {
  std::ostream& wrong_fq;   // records of wrongly placed reads as FASTQ
  std::ostream& wrong_sam;  // their SAM lines
  std::ostream& err;        // one line of MAPQ and tags per uniquely mapped read (single-end only)
};

// The numeric mandatory fields a kernel reads (FLAG, POS, MAPQ, PNEXT, TLEN),
// checked against their SAM ranges: empty when all of them hold a whole number
// in range, else a description of the first that does not.
std::string check_sam_numbers(const sam_line_t& line);

// True when v[p] lies within w of t, or a neighbour k bases away within w - k,
// so that an alignment starting on a deleted base can still count. A p outside
// 1 .. n is never near.
bool near_truth(const position_runs_t& v, long long p, long long t, long long w);

// What a kernel reports: ok, or the RNAME of a tested line that the map lacks.
struct kernel_result_t {
  bool ok = true;
  std::string missing_reference;
};

// Scores the group of one single-end read, adds to counts and empties the
// group; group_alignments gets the number of its alignments.
kernel_result_t check_single_kernel(sam_group_t& group, const check_settings_t& settings, check_outputs_t& outputs,
                                    check_counts_t& counts, uint64_t& group_alignments);

// The same for the group of one read pair (names already cut at the first blank, TAB or "/").
kernel_result_t check_pair_kernel(sam_group_t& group, const check_settings_t& settings, check_outputs_t& outputs,
                                  check_counts_t& counts, uint64_t& group_alignments);

// The summary lines on out; n is the number of reads or pairs given.
void print_check_summary(std::ostream& out, uint64_t n, long long min_mapq, const check_counts_t& counts);
