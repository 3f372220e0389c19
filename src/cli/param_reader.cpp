/*
 * Walks the argument list once and stores each accepted option in a map from name to text, which
 * get_val then reads. Parsing halts at the first element that is no option or can't be accepted;
 * what was recorded before it stays in the map.
 */
#include "cli/param_reader.hpp"

#include <iostream>

namespace {
const std::string FLAG_VALUE = "\n";
}

param_reader::param_reader(std::string short_flags_, std::vector<std::string> long_flags_,
                           std::string short_all_, std::vector<std::string> long_all_)
    : short_flags(std::move(short_flags_)),
      short_all(std::move(short_all_)),
      long_flags(long_flags_.begin(), long_flags_.end()),
      long_all(long_all_.begin(), long_all_.end()) {}

void param_reader::record(const std::string& name, const std::string& value) {
  values.emplace(name, value);  // never overwrites: the first occurrence stays
}

int param_reader::add_params(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // One-based, so that 0 is left to mean that all was consumed.
    const int stop = static_cast<int>(i) + 1;
    // An empty string and a lone "-" count as non-options and stop the parse without a message.
    if (arg.size() < 2 || arg[0] != '-') return stop;
    if (arg[1] == '-') {
      const std::string name = arg.substr(2);
      if (!long_all.count(name)) {
        std::cerr << "Option doesn't exist: " << name << "\n";
        return stop;
      }
      if (long_flags.count(name)) {
        record(name, FLAG_VALUE);
        continue;
      }
      if (i + 1 >= args.size()) {
        std::cerr << "Option needs Argument: " << name << "\n";
        return stop;
      }
      // The next element is taken as it is, even when it begins with a dash.
      record(name, args[i + 1]);
      ++i;
      continue;
    }
    for (size_t j = 1; j < arg.size(); ++j) {
      const std::string letter(1, arg[j]);
      const bool last = j + 1 == arg.size();
      if (short_all.find(arg[j]) == std::string::npos) {
        std::cerr << "Option doesn't exist: " << letter << "\n";
        return stop;
      }
      const bool is_flag = short_flags.find(arg[j]) != std::string::npos;
      if (is_flag) {
        record(letter, FLAG_VALUE);
        continue;
      }
      // Only the last letter of a group can take a value: with flag u and valued o, "-uo x"
      // records both, while "-ou x" stops at o.
      if (!last || i + 1 >= args.size()) {
        std::cerr << "Option needs Argument: " << letter << "\n";
        return stop;
      }
      record(letter, args[i + 1]);
      ++i;
    }
  }
  return 0;
}

std::string param_reader::get_val(std::string name) const {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}
