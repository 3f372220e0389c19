// Everything one align run owns. The run's pike_params_t refers to these
// objects by pointer; they live as long as the run.
#pragma once

#include <pthread.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "align/kernels/pen_tester.hpp"
#include "align/params.hpp"
#include "index/index_file.hpp"
#include "seq/bit_dna.hpp"
#include "seq/fast_reader.hpp"

struct align_run_t {
  pike_params_t params;                       // the record every worker receives
  std::string index_file;                     // first argument
  std::string read_file1;                     // -1
  std::string read_file2;                     // -2, empty when single-end
  std::vector<std::string> option_args;       // the arguments after the index name, as given (for @PG)
  std::unique_ptr<pen_tester> pen;            // allowance prototype (params.pen)
  std::array<unsigned char, 256> mm_table{};  // mismatch-count table (params.mm_table)
  std::unique_ptr<fast> reader1;              // params.reader1
  std::unique_ptr<fast> reader2;              // params.reader2, paired runs only
  std::string hybrid_name1;                   // -y side file of mate 1 (or the only one)
  std::string hybrid_name2;                   // -y side file of mate 2
  std::unique_ptr<std::ofstream> hybrid_file1;  // params.hybrid_out1
  std::unique_ptr<std::ofstream> hybrid_file2;  // params.hybrid_out2
  bit_DNA_t genome;                              // params.genome
  std::map<std::string, long long> chr_starts;   // params.chr_starts
  std::map<long long, std::string> chr_by_start; // params.chr_by_start
  std::vector<twoint3_search> index_entries;     // params.index_entries
  bucket_table buckets;                          // params.buckets
  pthread_mutex_t input_lock = PTHREAD_MUTEX_INITIALIZER;   // params.input_lock
  pthread_mutex_t output_lock = PTHREAD_MUTEX_INITIALIZER;  // params.output_lock
  pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;   // params.stats_lock

  align_run_t() = default;
  align_run_t(const align_run_t&) = delete;
  align_run_t& operator=(const align_run_t&) = delete;
};
