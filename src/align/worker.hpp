// The worker thread of an align run: takes batches of reads under the input
// lock, runs intake, search and output on its private state, and writes each
// batch's text under the output lock.
#pragma once

#include <string>
#include <vector>

#include "align/pairing.hpp"
#include "align/params.hpp"
#include "align/search_state.hpp"

struct worker_t {
  pike_params_t* params;            // the run; shared fields only under their locks
  search_state_t search;            // everything one read needs on its way through
  pair_state_t pair;                // candidate lists and counts of the current pair
  std::vector<fast_t> batch1;       // records of the current batch from reader1
  std::vector<fast_t> batch2;       // and the matching mates from reader2 (paired runs)
  size_t batch_count = 0;           // records (pairs) in the current batch
  std::string sam_text;             // record lines for standard output
  std::string hybrid_text1;         // FASTQ for hybrid_out1
  std::string hybrid_text2;         // FASTQ for hybrid_out2
  int64_t nw_sw_local = 0;          // dynamic-programming alignments since the last report
  bool stop = false;                // take no further input (input ended, failed or output failed)

  explicit worker_t(pike_params_t* run);

  // Runs the worker until the input is exhausted or the run must stop.
  void run();

  // Takes up to batch_size records (pairs) under input_lock.
  void read_batch();
  // Intake, search and output of record i of the batch.
  void process(size_t i);
  // Adds the local count under stats_lock and writes the buffers under output_lock.
  void write_batch();
};
