// A complete align run record over a small reference built in memory: the
// packed genome, chromosome tables and k-mer index that the loader would give,
// so the search can be driven without index files.
#pragma once

#include <pthread.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "align/params.hpp"

namespace testing_support {

struct mini_run {
  unsigned char table[256];
  bit_DNA_t genome;
  std::map<std::string, long long> chr_starts;
  std::map<long long, std::string> chr_by_start;
  std::vector<twoint3_search> entries;
  bucket_table buckets;
  pen_tester pen;
  pthread_mutex_t locks[3];
  pike_params_t params;

  // chroms: (name, sequence) in genome order. k is the seed length of the
  // builder (the window is k + 4 in the spaced modes).
  mini_run(const std::vector<std::pair<std::string, std::string>>& chroms, int k, int mode = 0,
           int hash_bits = 16);
  mini_run(const mini_run&) = delete;
  mini_run& operator=(const mini_run&) = delete;
  ~mini_run();
};

// A reproducible random DNA string.
std::string random_dna(size_t n, uint64_t seed);

// Reverse complement of a DNA string.
std::string revcomp(std::string s);

}  // namespace testing_support
