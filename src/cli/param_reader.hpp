// Command-line option table: single letters (grouped like -us) and long options.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class param_reader {
 public:
  param_reader(std::string short_flags, std::vector<std::string> long_flags, std::string short_all,
               std::vector<std::string> long_all);

  // Parses args from the first element. Returns 0 when all were consumed, else
  // 1 + the 0-based index of the element at which parsing stopped.
  int add_params(const std::vector<std::string>& args);

  // The stored value, or "" when absent. Flags store "\n" so that "given" tests non-empty.
  std::string get_val(std::string name) const;

  std::map<std::string, std::string> values;  // option name -> value
  std::string short_flags;                     // single letters that take no value
  std::string short_all;                       // every single-letter option
  std::set<std::string> long_flags;            // long options that take no value
  std::set<std::string> long_all;              // every long option

 private:
  void record(const std::string& name, const std::string& value);
};
