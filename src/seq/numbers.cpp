/*
 * Turns decimal text into integers and reals, telling malformed text from values outside the
 * caller's range. The integer and real parsers trim blanks, check the spelling of the whole text,
 * convert it and then compare it with the limits. The caller's value is written only on success,
 * so a default stored there beforehand survives a failure. leading_int32 is the lenient exception:
 * it ignores what follows the digits, so "3.7" gives 3.
 */
#include "seq/numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the real number that starts text, 0 when none does.
size_t real_length(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // A sign or a point alone has no digits: "-." ends here, while ".5" and "5." have each counted
  // one.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const size_t exponent_start = j;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j > exponent_start) i = j;  // "5e" is not a number; the check below sees the 'e'
    else return 0;
  }
  return i;
}

template <typename T>
number_check parse_real_as(std::string_view text, T min, T max, T& value) {
  text = trim_blanks(text);
  // A partial match is refused too: for "0x10" the length is 1 against 4 characters, so strtod
  // never sees its hexadecimal, "inf" or "nan" forms.
  if (text.empty() || real_length(text) != text.size()) return number_check::not_a_number;
  const std::string copy(text);  // strtod needs a terminated string
  errno = 0;
  char* end = nullptr;
  T v;
  // Converting straight to float avoids rounding twice, first to double and then to float.
  if constexpr (std::is_same_v<T, float>) v = std::strtof(copy.c_str(), &end);
  else v = std::strtod(copy.c_str(), &end);
  // strtod expects the locale's decimal point, so under some locales it stops early at the '.'.
  if (end != copy.c_str() + copy.size()) return number_check::not_a_number;
  // Overflow gives an infinite value; underflow keeps the tiny result.
  if (std::isinf(v)) return v < 0 ? number_check::below : number_check::above;
  if (v < min) return number_check::below;
  if (v > max) return number_check::above;
  value = v;
  return number_check::ok;
}

}  // namespace

number_check parse_integer(std::string_view text, int64_t min, int64_t max, int64_t& value) {
  text = trim_blanks(text);
  const bool negative = !text.empty() && text.front() == '-';
  // from_chars takes no sign for an unsigned type, so it is removed here; a second one, as in
  // "+-5", fails the digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return number_check::not_a_number;
  for (char c : text)
    if (!is_digit(c)) return number_check::not_a_number;
  // Magnitude in 64 unsigned bits; more digits than that are out of range.
  uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec == std::errc::result_out_of_range) return negative ? number_check::below : number_check::above;
  if (ec != std::errc() || ptr != text.data() + text.size()) return number_check::not_a_number;
  // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63, equal to its
  // limit, and 0 - magnitude then has the bits of INT64_MIN.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
  if (magnitude > limit) return negative ? number_check::below : number_check::above;
  const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (v < min) return number_check::below;
  if (v > max) return number_check::above;
  value = v;
  return number_check::ok;
}

number_check parse_real(std::string_view text, double min, double max, double& value) {
  return parse_real_as(text, min, max, value);
}

number_check parse_real(std::string_view text, float min, float max, float& value) {
  return parse_real_as(text, min, max, value);
}

bool leading_int32(std::string_view text, int32_t& value) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
  // from_chars reads a minus but no plus, so the plus is dropped here; without the inner check
  // "+-5" would read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc()) return false;
  value = v;
  return true;
}

std::string range_text(int64_t min, int64_t max) {
  return "from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string real_range_text(double min, double max) {
  std::ostringstream out;
  out << "from " << min << " to " << max;
  return out.str();
}
