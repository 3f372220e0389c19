// The worker thread of an align run: takes batches of reads under the input
// lock, runs intake, search and output on its private state, and hands each
// batch's text to the run's batch order, which writes the batches in input
// order under the output lock. A failure is never printed here: the worker
// hands over what it completed, records the failure in the run status and
// stops, and the other workers stop at their next batch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "align/batch_order.hpp"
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
  uint64_t ticket = batch_order_t::NO_TICKET;  // the current batch's place in the input order
  size_t current = 0;               // the record of the batch being processed
  batch_text_t text;                // the batch's record lines and hybrid FASTQ
  size_t complete[3] = {0, 0, 0};   // lengths of the three texts after the last read finished whole
  int64_t nw_sw_local = 0;          // dynamic-programming alignments since the last report
  int64_t below_min_len = 0;        // reads (mates) too short to align since the last report: under -l
  int64_t below_kmer_size = 0;      // and under the k-mer size but not -l
  bool watching = false;            // templates of this worker's pairs still go to the run's check
  std::vector<int64_t> templates;   // of the pairs since the last report (usable ones)
  size_t watched_pairs = 0;         // pairs looked at since the last report
  bool stop = false;                // take no further input (input ended, or the run stopped)

  explicit worker_t(pike_params_t* run);

  // Runs the worker until the input is exhausted or the run must stop.
  // Throws only what the allocator and the library throw (std::bad_alloc);
  // run_worker turns that into a run status.
  void run();

  // Takes up to batch_size records (pairs) and the batch's ticket under
  // input_lock, after a place among the batches in flight.
  void read_batch();
  // Intake, search and output of record i of the batch. A failure that must
  // stop the run is returned with its message; the read's text is then not written.
  run_failure process(size_t i, std::string& message);
  // Has the processor fetch, for the search to come of record i (both mates),
  // the buckets of its likely first seeds (two records ahead), then their
  // index entries (one record ahead, once the buckets are in). Change nothing
  // but the caches.
  void prefetch_record_buckets(size_t i);
  void prefetch_record_entries(size_t i);
  std::vector<uint64_t> likely_keys[2];  // of the records prefetched, by record number mod 2
  // Adds the local count under stats_lock and hands the batch's text to the
  // batch order, which writes it in its turn.
  void write_batch();
  // Hands the batch's text to the batch order (once per ticket); last: the
  // run ends with this batch.
  void hand_over(bool last) noexcept;
  // Drops the text of a read left half made, hands over the rest as the last
  // batch of the run and records why under input_lock, so that no worker
  // takes another batch.
  void stop_run(run_failure why, std::string_view message) noexcept;
};

// A whole worker, from making its state to its last write: every exception
// ends here and becomes a run status, so none leaves the thread.
void run_worker(pike_params_t& params) noexcept;
