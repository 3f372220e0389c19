// A single-end read taken through intake as the worker does it, then searched,
// for tests that drive the search on a mini_run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "align/intake.hpp"
#include "align/search_flow.hpp"

namespace testing_support {

// Searches seq (quality all 'I') as mate 1 of a fresh read and returns the hit.
inline single_hit_t search_single_read(search_state_t& st, const std::string& seq) {
  st.begin_read();
  st.reads[0][0].seq = seq;
  st.reads[0][0].qual = std::string(seq.size(), 'I');
  reverse_copy(st.reads[0][0], st.reads[0][1]);
  st.read_len[0] = static_cast<int>(seq.size());
  st.pen.set_length(st.read_len[0], 0);
  EXPECT_EQ(search_mate(st, 0), search_status::done);
  return select_single_hit(st);
}

}  // namespace testing_support
