/*
 * Pins down how text becomes a number: whole numbers within given bounds, whole numbers over a
 * type's range, decimal reals, and the integer at the front of a longer text. The bounded parsers
 * report why they refuse, telling garbage from a number that is too small or too large, while the
 * other two only answer yes or no. Most tests are tables of text and expected outcome run by one
 * loop, which prints the text when a case fails.
 */
#include "seq/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Lets a failed comparison print the outcome as a word. The switch has no default, so a compiler
// that warns about unhandled enumerators can point here when one is added.
const char* name_of(number_check c) {
  switch (c) {
    case number_check::ok: return "ok";
    case number_check::not_a_number: return "not_a_number";
    case number_check::below: return "below";
    case number_check::above: return "above";
  }
  return "?";
}

TEST(Numbers, WholeNumbersAndEveryWayTextFailsToBeOne) {
  struct integer_case {
    const char* text;
    int64_t min, max;
    number_check want;
    int64_t value;  // when ok
  };
  // Both bounds are inclusive: with 0 to 100, "100" is ok and "101" is above. A sign counts only
  // once and directly before the digits, and the whole text must be used up apart from blanks at
  // its ends.
  const integer_case cases[] = {
      {"42", 0, 100, number_check::ok, 42},
      {"+7", 0, 100, number_check::ok, 7},
      {"-0", 0, 100, number_check::ok, 0},
      {" 12\t", 0, 100, number_check::ok, 12},  // blanks around, as stream extraction takes them
      {"0", 0, 0, number_check::ok, 0},
      {"100", 0, 100, number_check::ok, 100},
      {"101", 0, 100, number_check::above, 0},
      {"-1", 0, 100, number_check::below, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, number_check::ok, INT64_MIN},
      {"9223372036854775807", INT64_MIN, INT64_MAX, number_check::ok, INT64_MAX},
      {"9223372036854775808", INT64_MIN, INT64_MAX, number_check::above, 0},
      {"-9223372036854775809", INT64_MIN, INT64_MAX, number_check::below, 0},
      // Past 64 bits a number keeps its sign: a huge count is too large, not garbage.
      {"99999999999999999999999", 1, 255, number_check::above, 0},
      {"-99999999999999999999999", 1, 255, number_check::below, 0},
      {"", 0, 100, number_check::not_a_number, 0},
      {" ", 0, 100, number_check::not_a_number, 0},
      {"-", 0, 100, number_check::not_a_number, 0},
      {"+-5", -10, 10, number_check::not_a_number, 0},
      {"abc", 0, 100, number_check::not_a_number, 0},
      {"12x", 0, 100, number_check::not_a_number, 0},
      {"4 2", 0, 100, number_check::not_a_number, 0},
      {"1e9", 0, INT64_MAX, number_check::not_a_number, 0},
      {"2.0", 0, 100, number_check::not_a_number, 0},
      {"0x10", 0, 100, number_check::not_a_number, 0},
  };
  for (const auto& c : cases) {
    // No case expects -12345, so a parse that reports ok without storing a result is caught as
    // well.
    int64_t value = -12345;
    const number_check got = parse_integer(c.text, c.min, c.max, value);
    EXPECT_STREQ(name_of(got), name_of(c.want)) << '"' << c.text << '"';
    if (c.want == number_check::ok) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_EQ(value, -12345) << "a failed parse leaves the value alone: " << c.text;
    }
  }
}

TEST(Numbers, WholeNumbersOfATypeTakeItsWholeRange) {
  int32_t i = 0;
  EXPECT_TRUE(parse_whole("2147483647", i));
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_TRUE(parse_whole("-2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  // One past INT32_MAX: the limit is that of the variable's type, with no bounds passed in.
  EXPECT_FALSE(parse_whole("2147483648", i));
  uint32_t u = 0;
  EXPECT_TRUE(parse_whole("4294967295", u));
  EXPECT_EQ(u, UINT32_MAX);
  EXPECT_FALSE(parse_whole("-1", u));  // never wraps to 4294967295
  uint64_t big = 0;
  EXPECT_FALSE(parse_whole("-1", big));
  EXPECT_TRUE(parse_whole("9223372036854775807", big));
  long long ll = 0;
  // The leading 1 is not enough here, whereas leading_int32 below accepts such a prefix.
  EXPECT_FALSE(parse_whole("1.5", ll));
}

TEST(Numbers, RealNumbersInDecimalFormOnly) {
  // The largest finite double, so -any to any admits every finite value. "1e999" is then above
  // because it overflows, while "inf" is refused as text and not as a size.
  constexpr double any = std::numeric_limits<double>::max();
  struct real_case {
    const char* text;
    double min, max;
    number_check want;
    double value;
  };
  const real_case cases[] = {
      {"0.05", 0, 1, number_check::ok, 0.05},
      {".5", 0, 1, number_check::ok, 0.5},
      {"5.", 0, 10, number_check::ok, 5.0},
      {"-2.5e-1", -1, 1, number_check::ok, -0.25},
      {"1E2", 0, 100, number_check::ok, 100.0},
      {" 3 ", 0, 10, number_check::ok, 3.0},
      {"1e-400", 0, 1, number_check::ok, 0.0},  // too small to hold: it is as good as 0
      {"100.5", 0, 100, number_check::above, 0},
      {"-0.1", 0, 100, number_check::below, 0},
      {"1e999", -any, any, number_check::above, 0},
      {"-1e999", -any, any, number_check::below, 0},
      {"inf", -any, any, number_check::not_a_number, 0},
      {"nan", -any, any, number_check::not_a_number, 0},
      {"0x1p3", -any, any, number_check::not_a_number, 0},
      {"1e", -any, any, number_check::not_a_number, 0},
      {".", -any, any, number_check::not_a_number, 0},
      {"", -any, any, number_check::not_a_number, 0},
      {"1,5", -any, any, number_check::not_a_number, 0},
      {"5%", -any, any, number_check::not_a_number, 0},
  };
  for (const auto& c : cases) {
    // No case expects -7, so an ok result with nothing stored fails. After a refusal only the
    // outcome is compared, not the value.
    double value = -7;
    const number_check got = parse_real(c.text, c.min, c.max, value);
    EXPECT_STREQ(name_of(got), name_of(c.want)) << '"' << c.text << '"';
    if (c.want == number_check::ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  // Single precision is parsed as such, not through a double rounded twice.
  float f = 0;
  // The float bounds and result make this a single precision parse, and the comparison with 0.05f
  // is exact. "1e39" would fit a double but lies beyond the largest float, about 3.4e38, so it is
  // above.
  ASSERT_EQ(parse_real("0.05", 0.0f, 1.0f, f), number_check::ok);
  EXPECT_EQ(f, 0.05f);
  EXPECT_EQ(parse_real("1e39", -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), f),
            number_check::above);
}

TEST(Numbers, LeadingIntegerAsAStreamReadsIt) {
  struct prefix_case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Reading stops at the first character that cannot continue an integer: "1e5" gives 1, not
  // 100000, and ".5" fails because no digit comes before the point. A prefix that overflows, such
  // as 2147483648, fails instead of being clamped.
  const prefix_case cases[] = {{"3", true, 3},       {"3.0", true, 3},  {"1e5", true, 1},
                               {" +2.5", true, 2},   {"-4", true, -4},  {".5", false, 0},
                               {"abc", false, 0},    {"+-1", false, 0}, {"2147483648", false, 0}};
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(leading_int32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
