// Numbers written as decimal text: command-line arguments and the numeric
// fields of the files the commands read (SAM, VCF, mutation lists). Every
// reader of such a number goes through here, so that "12x", "abc", "1e9" for a
// count, or a value that does not fit, is told apart from a real number
// instead of silently becoming 0 or wrapping.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

enum class number_check {
  ok,            // a number within the range
  not_a_number,  // empty, trailing text, or not in the accepted form
  below,         // a number smaller than the range allows (also below the type's range)
  above,         // a number larger than the range allows (also above the type's range)
};

// A whole decimal number: an optional sign and at least one digit, with blanks
// (space, tab) allowed around it. Digits beyond 64 bits still tell the
// direction: "-99999999999999999999" is below, not garbage.
number_check parse_integer(std::string_view text, int64_t min, int64_t max, int64_t& value);

// A decimal real: optional sign, digits with an optional point (".5" and "5."
// count), an optional exponent; blanks allowed around it. No hexadecimal, no
// infinity, no NaN. A value too large for the type is below or above; one too
// small to represent reads as 0 or the nearest denormal.
number_check parse_real(std::string_view text, double min, double max, double& value);
number_check parse_real(std::string_view text, float min, float max, float& value);

// The same without a range of their own: the whole range of the target type.
template <typename T>
bool parse_whole(std::string_view text, T& value) {
  static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 8);
  constexpr int64_t lo = static_cast<int64_t>(std::numeric_limits<T>::min());
  constexpr int64_t hi = std::numeric_limits<T>::max() > static_cast<uint64_t>(INT64_MAX)
                             ? INT64_MAX
                             : static_cast<int64_t>(std::numeric_limits<T>::max());
  int64_t v = 0;
  if (parse_integer(text, lo, hi, v) != number_check::ok) return false;
  value = static_cast<T>(v);
  return true;
}

// The integer a stream extraction would read from the start of text (blanks,
// sign, digits, and nothing after them required); false without digits or when
// it does not fit 32 bits. For options whose meaning depends on whether the
// real value equals its integer part.
bool leading_int32(std::string_view text, int32_t& value);

// "from <min> to <max>", the wording of the range messages.
std::string range_text(int64_t min, int64_t max);
std::string real_range_text(double min, double max);
