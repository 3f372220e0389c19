// check_single and check_pair on the input's SAM text. The input's parts are
// the SAM text, then optionally a position map (an empty part means none)
// and the numeric arguments (wiggle, number of reads, min MAPQ, min length),
// which default to 10 100 0 20.
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"

int fuzz_checkers(const uint8_t* data, size_t size) {
  fuzz_support::input_scope scope;
  const auto parts = fuzz_support::split_parts(data, size, 3);
  fuzz_support::write_file(scope.file("in.sam"), parts[0]);
  const bool has_map = parts.size() > 1 && !parts[1].empty();
  if (has_map) fuzz_support::write_file(scope.file("in.fa.map"), parts[1]);
  std::vector<std::string> numbers = {"10", "100", "0", "20"};
  if (parts.size() > 2) {
    const auto words = fuzz_support::split_words(parts[2], numbers.size());
    for (size_t i = 0; i < words.size(); ++i) numbers[i] = words[i];
  }

  for (const bool pair : {false, true}) {
    std::vector<std::string> args;
    if (has_map) args.push_back("in.fa.map");
    args.insert(args.end(), {"in.sam", numbers[0], numbers[1], numbers[2]});
    if (pair) args.push_back(numbers[3]);
    args.push_back("out");
    const int status = pair ? check_pair(args) : check_single(args);
    // 1 a damaged input, 3 an argument that is no number or out of range.
    if (status != 0 && status != 1 && status != 3)
      fuzz_support::fail("a checker ends with status " + std::to_string(status));
  }
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_checkers)
