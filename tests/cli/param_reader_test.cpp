/*
 * Feeds argument lists to a param_reader set up with a fixed option set and compares the return
 * code, the stored values and the text on standard error. A table covers normal parsing and each
 * way of stopping early; a separate test reads options that were not passed.
 */
#include "cli/param_reader.hpp"

#include <gtest/gtest.h>

namespace {

param_reader align_reader() {
  // The first and second lists name the options that take no value, the third and fourth all
  // accepted names. So u, in both short lists, is a flag, while p needs a value.
  return param_reader("ufas", {"pg", "phase_seq_trim", "assemble", "all_hits", "novo"}, "12ufapnroehbimsygldc",
                      {"nw_mat", "nw_sub", "nw_gap", "nw_ext", "sw_mat", "sw_sub", "sw_gap", "sw_ext", "max_occ",
                       "max_occ_nw", "look_ahead", "kmer_pen", "look_ahead_nw", "kmer_pen_nw", "trim", "qual", "rg",
                       "pu", "pl", "lb", "sm", "cn", "ds", "pg", "phase_seq_trim", "sec_num", "assemble", "all_hits",
                       "novo"});
}

struct parse_case {
  std::vector<std::string> args;
  // 0 when everything was taken, otherwise the 1-based position of the argument that stopped
  // parsing: "-p", "2", "-z" gives 3.
  int result;
  // A flag is stored as "\n"; a repeated option keeps its first value.
  std::vector<std::pair<std::string, std::string>> values;  // expected stored values
  std::string message;                                      // expected stderr
};

TEST(ParamReader, ParsesAndStopsAsSpecified) {
  const std::vector<parse_case> cases = {
      {{}, 0, {}, ""},
      {{"-p", "4", "-p", "8"}, 0, {{"p", "4"}}, ""},
      {{"-us"}, 0, {{"u", "\n"}, {"s", "\n"}}, ""},
      {{"-su"}, 0, {{"u", "\n"}, {"s", "\n"}}, ""},
      {{"-1", "-x.fq"}, 0, {{"1", "-x.fq"}}, ""},
      {{"-1", ""}, 0, {{"1", ""}}, ""},
      {{"-up", "3"}, 0, {{"u", "\n"}, {"p", "3"}}, ""},
      {{"--all_hits"}, 0, {{"all_hits", "\n"}}, ""},
      {{"--all_hits", "x"}, 2, {{"all_hits", "\n"}}, ""},
      {{"--rg", "grp", "--trim", "20"}, 0, {{"rg", "grp"}, {"trim", "20"}}, ""},
      {{"--foo", "1"}, 1, {}, "Option doesn't exist: foo\n"},
      {{"-p", "2", "-z"}, 3, {{"p", "2"}}, "Option doesn't exist: z\n"},
      {{"-pu", "3"}, 1, {}, "Option needs Argument: p\n"},
      {{"-uz"}, 1, {{"u", "\n"}}, "Option doesn't exist: z\n"},
      {{"-p"}, 1, {}, "Option needs Argument: p\n"},
      {{"--qual"}, 1, {}, "Option needs Argument: qual\n"},
      {{"-"}, 1, {}, ""},
      {{"reads.fq"}, 1, {}, ""},
      {{"-p", "2", "-", "-n", "3"}, 3, {{"p", "2"}}, ""},
  };
  for (const auto& c : cases) {
    auto reader = align_reader();
    testing::internal::CaptureStderr();
    const int result = reader.add_params(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(err, c.message) << label;
    // An absent option also reads as "", so only the count shows that "-1" with an empty value was
    // stored, or that something extra was.
    EXPECT_EQ(reader.values.size(), c.values.size()) << label;
    for (const auto& [name, value] : c.values) EXPECT_EQ(reader.get_val(name), value) << label << " " << name;
  }
}

TEST(ParamReader, AbsentOptionReadsAsEmpty) {
  auto reader = align_reader();
  ASSERT_EQ(reader.add_params({"-p", "2"}), 0);
  EXPECT_EQ(reader.get_val("n"), "");
  EXPECT_EQ(reader.get_val("novo"), "");
}

}  // namespace
