/*
 * Stateless helpers for strings and for printing a share. Trimming and word splitting use a fixed
 * set of six white-space characters, whatever the locale, while str_toupper follows the C locale.
 */
#include "cli/text.hpp"

#include <algorithm>
#include <cctype>
#include <ios>

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

void trim2(std::string& s) {
  size_t first = 0;
  while (first < s.size() && is_space(s[first])) ++first;
  // Stopping at first turns an all-blank string into an empty one.
  size_t last = s.size();
  while (last > first && is_space(s[last - 1])) --last;
  s = s.substr(first, last - first);
}

std::vector<std::string> split(const std::string& s, char delim) {
  std::vector<std::string> fields;
  size_t start = 0;
  // "a,,b," split at commas gives "a", "" and "b": start then equals the size, so no last empty
  // field is added.
  while (start < s.size()) {
    size_t end = s.find(delim, start);
    if (end == std::string::npos) {
      fields.push_back(s.substr(start));
      break;
    }
    fields.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    // Trailing white space leaves start at the end of the string, with no word to add.
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::string str_toupper(const std::string& s) {
  std::string out = s;
  // toupper is undefined for negative values other than EOF, hence the unsigned cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string reverse_string(const std::string& s) { return std::string(s.rbegin(), s.rend()); }

void output_percentage(std::ostream& os, unsigned long long total, unsigned long long part) {
  // Tested first, so 0 of 0 prints 100.0% and the division below never sees a zero total.
  if (part == total) {
    os << "(100.0%)";
  } else if (part == 0) {
    os << "(0.0%)";
  } else {
    os << " (";
    os.precision(6);
    os << static_cast<double>(part) * 100.0 / static_cast<double>(total);
    os.unsetf(std::ios_base::fixed);
    os << "%)";
  }
}
