// Small string and stream helpers shared by many commands.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Removes leading, then trailing white space (space, \t, \n, \r, \v, \f) in place.
void trim2(std::string& s);

// Fields between occurrences of delim; adjacent delimiters give an empty field,
// a trailing delimiter no empty last field, an empty string no field.
std::vector<std::string> split(const std::string& s, char delim);

// White-space separated words; no empty words.
std::vector<std::string> split(const std::string& s);

std::string str_toupper(const std::string& s);
std::string reverse_string(const std::string& s);

// The value as an output stream prints it by default (floats: six significant digits).
template <typename T>
std::string toStr(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// "(100.0%)" when part == total, "(0.0%)" when part == 0, otherwise
// " (" + part*100/total with precision 6 + "%)". Leaves precision 6 on the stream.
void output_percentage(std::ostream& os, unsigned long long total, unsigned long long part);
