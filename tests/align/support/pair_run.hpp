// A read pair driven through intake, the search of both mates and the pairing
// as the worker does it, over a small reference built in memory.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "align/pairing.hpp"
#include "align/search_state.hpp"
#include "align/support/mini_run.hpp"

namespace testing_support {

struct pair_run {
  std::unique_ptr<mini_run> run;
  std::unique_ptr<search_state_t> st;
  pair_state_t ps;
  pair_result_t result;
  int64_t dp_count = 0;  // local alignments the rescues scored

  explicit pair_run(const std::vector<std::pair<std::string, std::string>>& chroms, int k = 22);

  pike_params_t& params() { return run->params; }

  // Intake and the search of both mates (mates in input orientation), no pairing.
  void search(const std::string& mate1, const std::string& mate2);
  // search, then the whole pairing.
  const pair_result_t& align(const std::string& mate1, const std::string& mate2);
  // The two record lines of the pair, split into fields.
  std::vector<std::vector<std::string>> lines() const;
};

// Mate 2 in input orientation of a template of length tlen starting at the
// 0-based offset start of seq: the reverse complement of its last len bases.
std::string mate2_of(const std::string& seq, size_t start, size_t tlen, size_t len = 100);

// A copy of read that no 22-base seed of the reference matches: a mismatch
// every 21 bases (four in 100 bases).
std::string without_seeds(std::string read);

}  // namespace testing_support
