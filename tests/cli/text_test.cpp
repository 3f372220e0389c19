/*
 * Checks small text helpers: trimming, splitting, number and percentage formatting, and reversing
 * or complementing sequences. Most tests compare fixed inputs with literal results. The last one
 * first checks the in-place compleseq against a literal, then uses it as the reference for
 * reverse_complement_into over generated strings.
 */
#include "cli/text.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "seq/reverse_complement.hpp"

namespace {

TEST(Text, Trim2RemovesSurroundingWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"    ", ""}, {"line\r", "line"}, {" \t a b \n", "a b"}, {"", ""}, {"\v\fx\f", "x"}};
  for (auto [in, want] : cases) {
    std::string s = in;
    trim2(s);
    EXPECT_EQ(s, want) << "[" << in << "]";
  }
}

TEST(Text, SplitOnDelimiterKeepsInnerEmptyFieldsOnly) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split("a,b,,c", ','), (v{"a", "b", "", "c"}));
  // The empty field after a trailing delimiter is dropped, while the one before a leading
  // delimiter (",a" below) is kept.
  EXPECT_EQ(split("a,b,", ','), (v{"a", "b"}));
  EXPECT_EQ(split("", ','), v{});
  EXPECT_EQ(split(",a", ','), (v{"", "a"}));
  EXPECT_EQ(split("1;chr:5;0;1", ';'), (v{"1", "chr:5", "0", "1"}));
}

TEST(Text, SplitOnWhiteSpaceDropsEmptyWords) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split("  chr1\t10  SNP \n"), (v{"chr1", "10", "SNP"}));
  EXPECT_EQ(split("   "), v{});
}

TEST(Text, OutputPercentageForms) {
  struct pc {
    unsigned long long total, part;
    std::string want;
  };
  // Part equal to total, 0 of 0 included, and part 0 have fixed one-decimal forms. Other ratios
  // get a leading space and up to six significant digits: 1 of 3 gives 33.3333, 990 of 1000 gives
  // 99.
  for (const pc& c : std::vector<pc>{{3, 1, " (33.3333%)"},
                                      {4, 4, "(100.0%)"},
                                      {0, 0, "(100.0%)"},
                                      {4, 0, "(0.0%)"},
                                      {1000, 990, " (99%)"},
                                      {3, 2, " (66.6667%)"}}) {
    std::ostringstream out;
    output_percentage(out, c.total, c.part);
    EXPECT_EQ(out.str(), c.want) << c.total << "/" << c.part;
  }
}

TEST(Text, ToStrUsesDefaultStreamFormat) {
  EXPECT_EQ(toStr(0.05f), "0.05");
  EXPECT_EQ(toStr(0.005f), "0.005");
  EXPECT_EQ(toStr(-3), "-3");
  EXPECT_EQ(toStr(10000u), "10000");
}

TEST(Text, CompleseqAndHelpers) {
  std::string s = "ACGTNacgtx";
  compleseq(s);
  EXPECT_EQ(s, "xacgtNACGT");
  // The one-pass copy the reads take gives the same, and replaces what the
  // target held, longer or shorter.
  // Blocks of eight plain bases, blocks with one other character at each
  // place, and tails of every length.
  std::vector<std::string> texts = {"", "A", "ACGTNacgtx", "GATTACA.RY"};
  const std::string plain = "ACGTacgtGGCCttaaCAGTtgac";
  for (size_t len = 0; len <= plain.size(); ++len) texts.push_back(plain.substr(0, len));
  for (size_t at = 0; at < 16; ++at)
    for (char other : {'N', 'n', 'R', '.', 'X', '\xC1', 'q'}) {
      // Seventeen bases make two blocks of eight and a tail of one, so at runs over each place in
      // both blocks.
      std::string t = plain.substr(0, 17);
      t[at] = other;
      texts.push_back(t);
    }
  for (const std::string& from : texts) {
    std::string expected = from;
    compleseq(expected);
    const std::string reversed(from.rbegin(), from.rend());
    // Forty characters exceed the longest text (24), so any leftover Q would show.
    for (std::string to : {std::string(), std::string(40, 'Q')}) {
      reverse_complement_into(from, to);
      EXPECT_EQ(to, expected) << from;
      reverse_into(from, to);
      EXPECT_EQ(to, reversed) << from;
    }
  }
  EXPECT_EQ(str_toupper("acgtN"), "ACGTN");
  EXPECT_EQ(reverse_string("abc"), "cba");
}

}  // namespace
