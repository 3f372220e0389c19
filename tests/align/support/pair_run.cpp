/*
 * Drives one read pair through the search and pairing calls in the test's own thread. The
 * constructor builds a paired run and its search state; search fills that state, align calls
 * search and then pairs the mates, and lines prints what align stored. So lines needs an earlier
 * align, while a test of the search alone can stop after search and read st.
 */
#include "align/support/pair_run.hpp"

#include <gtest/gtest.h>

#include "align/intake.hpp"
#include "align/sam_pair_records.hpp"
#include "align/search_flow.hpp"
#include "cli/text.hpp"

namespace testing_support {

pair_run::pair_run(const std::vector<std::pair<std::string, std::string>>& chroms, int k)
    : run(std::make_unique<mini_run>(chroms, k)) {
  run->params.paired = true;
  bind_run(*run);
  st = std::make_unique<search_state_t>(&run->params);
}

void pair_run::search(const std::string& mate1, const std::string& mate2) {
  search_state_t& s = *st;
  s.begin_read();
  // The first index is the mate, the second the orientation: mate 1 goes in at [0][0] and mate 2
  // at [1][1], and reverse_copy fills [0][1] and [1][0].
  s.reads[0][0] = fast_t{};
  s.reads[1][1] = fast_t{};
  s.reads[0][0].name = "pair";
  s.reads[0][0].seq = mate1;
  s.reads[0][0].qual = std::string(mate1.size(), 'I');
  s.reads[1][1].name = "pair";
  s.reads[1][1].seq = mate2;
  s.reads[1][1].qual = std::string(mate2.size(), '5');
  reverse_copy(s.reads[0][0], s.reads[0][1]);
  reverse_copy(s.reads[1][1], s.reads[1][0]);
  s.read_len[0] = static_cast<int>(mate1.size());
  s.read_len[1] = static_cast<int>(mate2.size());
  s.pen.set_length(s.read_len[0], s.read_len[1]);
  s.name = "pair";
  EXPECT_EQ(search_mate(s, 0), search_status::done);
  EXPECT_EQ(search_mate(s, 1), search_status::done);
}

const pair_result_t& pair_run::align(const std::string& mate1, const std::string& mate2) {
  search(mate1, mate2);
  dp_count = 0;
  result = pair_mates(*st, ps, dp_count);
  return result;
}

std::vector<std::vector<std::string>> pair_run::lines() const {
  std::string out;
  write_pair(out, *st, ps, result);
  std::vector<std::vector<std::string>> fields;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    fields.push_back(split(out.substr(at, end - at), '\t'));
    at = end + 1;
  }
  return fields;
}

std::string mate2_of(const std::string& seq, size_t start, size_t tlen, size_t len) {
  return revcomp(seq.substr(start + tlen - len, len));
}

std::string without_seeds(std::string read) {
  // In 100 bases this changes offsets 21, 42, 63 and 84. The longest untouched stretch is the
  // first, 21 bases, one short of a 22-base seed.
  for (size_t i = 21; i < read.size(); i += 21) read[i] = read[i] == 'A' ? 'C' : 'A';
  return read;
}

}  // namespace testing_support
