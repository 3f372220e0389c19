// Everything one align run owns, and the one place where the run's record is
// pointed at it. The objects live as long as the run and never move, so the
// record's pointers stay valid from the binding to the end of the run.
#pragma once

#include <pthread.h>

#include <array>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "align/batch_order.hpp"
#include "align/kernels/pen_tester.hpp"
#include "align/params.hpp"
#include "align/read_input.hpp"
#include "align/run_status.hpp"
#include "align/template_estimate.hpp"
#include "index/index_file.hpp"
#include "seq/bit_dna.hpp"
#include "seq/fast_reader.hpp"
#include "seq/output_stream.hpp"

struct align_run_t {
  pike_params_t params;                       // the record every worker receives
  run_status_t status;                        // how the run ends (params.status)
  batch_order_t order;                        // batches out in input order (params.order)
  std::string index_file;                     // first argument
  std::string read_file1;                     // -1
  std::string read_file2;                     // -2, empty when single-end
  std::vector<std::string> option_args;       // the arguments after the index name, as given (for @PG)
  bool progress = false;                      // --progress: progress lines also when standard error is no terminal
  pen_tester pen;                             // allowance prototype (params.pen)
  std::array<unsigned char, 256> mm_table{};  // mismatch-count table (params.mm_table)
  fast reader1;                               // params.reader1
  fast reader2;                               // params.reader2, paired runs only
  std::string hybrid_name1;                   // -y side file of mate 1 (or the only one)
  std::string hybrid_name2;                   // -y side file of mate 2
  output_stream hybrid_file1;                 // params.hybrid_out1, hybrid runs only
  output_stream hybrid_file2;                 // params.hybrid_out2, paired hybrid runs only
  bit_DNA_t genome;                              // params.genome
  std::map<std::string, long long> chr_starts;   // params.chr_starts
  std::map<long long, std::string> chr_by_start; // params.chr_by_start
  std::vector<twoint3_search> index_entries;     // params.index_entries
  bucket_table buckets;                          // params.buckets
  pthread_mutex_t input_lock = PTHREAD_MUTEX_INITIALIZER;   // params.input_lock
  pthread_mutex_t output_lock = PTHREAD_MUTEX_INITIALIZER;  // params.output_lock
  pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;   // params.stats_lock
  held_reads_t held;                          // params.held: pairs read ahead by --infer_tlen
  template_watch_t watch;                     // params.watch, paired runs without --infer_tlen

  align_run_t();  // builds the mismatch-count table and binds the run
  align_run_t(const align_run_t&) = delete;
  align_run_t& operator=(const align_run_t&) = delete;
};

// Points every pointer field of run.params at the object of run that backs it:
// the allowance prototype, the table, the genome and chromosome tables, the
// index tables, the locks, the status, the batch order and the held reads
// always; reader2 only in a paired run from two files, the side files only in
// hybrid mode, and the template check only in a paired run without
// --infer_tlen (null otherwise). Call it again once the settings that decide
// those (paired, interleaved, hybrid, infer_tlen) change.
void bind_run(align_run_t& run);
