// The worker thread of an align run: takes batches of reads under the input
// lock, runs intake, search and output on its private state, and writes each
// batch's text under the output lock. A failure is never printed here: the
// worker writes what it completed, records the failure in the run status and
// stops, and the other workers stop at their next batch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "align/pairing.hpp"
#include "align/params.hpp"
#include "align/run_status.hpp"
#include "align/search_state.hpp"

struct worker_t {
  pike_params_t* params;            // the run; shared fields only under their locks
  run_status_t& status;             // the run's status (params->status)
  search_state_t search;            // everything one read needs on its way through
  pair_state_t pair;                // candidate lists and counts of the current pair
  std::vector<fast_t> batch1;       // records of the current batch from reader1
  std::vector<fast_t> batch2;       // and the matching mates from reader2 (paired runs)
  size_t batch_count = 0;           // records (pairs) in the current batch
  std::string sam_text;             // record lines for standard output
  std::string hybrid_text1;         // FASTQ for hybrid_out1
  std::string hybrid_text2;         // FASTQ for hybrid_out2
  size_t complete[3] = {0, 0, 0};   // lengths of the three texts after the last read finished whole
  int64_t nw_sw_local = 0;          // dynamic-programming alignments since the last report
  bool stop = false;                // take no further input (input ended, or the run stopped)

  explicit worker_t(pike_params_t* run);

  // Runs the worker until the input is exhausted or the run must stop.
  // Throws only what the allocator and the library throw (std::bad_alloc);
  // run_worker turns that into a run status.
  void run();

  // Takes up to batch_size records (pairs) under input_lock.
  void read_batch();
  // Intake, search and output of record i of the batch. A failure that must
  // stop the run is returned with its message; the read's text is then not written.
  run_failure process(size_t i, std::string& message);
  // Adds the local count under stats_lock and writes the buffers under output_lock.
  void write_batch();
  // Drops the text of a read left half made, writes the rest and records
  // why under input_lock, so that no worker takes another batch.
  void stop_run(run_failure why, std::string_view message) noexcept;
};

// A whole worker, from making its state to its last write: every exception
// ends here and becomes a run status, so none leaves the thread.
void run_worker(pike_params_t& params) noexcept;
