// Helpers of the align tests that run the real executable: peers on the
// machine, shell commands, the record lines of SAM text and the figures of
// the checkers' summaries.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli/text.hpp"
#include "support/cli.hpp"

namespace testing_support {

// Whether a peer tool (samtools, picard, ...) is on PATH.
inline bool installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Exit status of a shell command, 128 when it did not exit normally.
inline int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The record lines of SAM text (header lines left out).
inline std::vector<std::string> record_lines(const std::string& sam) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(sam))
    if (!line.empty() && line[0] != '@') out.push_back(line);
  return out;
}

// The record lines of SAM text, each split into its fields.
inline std::vector<std::vector<std::string>> record_fields(const std::string& sam) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : record_lines(sam)) out.push_back(split(line, '\t'));
  return out;
}

// Percentages of a check_single or check_pair summary by line title (the
// number in brackets after the count).
inline std::map<std::string, double> summary_percentages(const std::string& text) {
  std::map<std::string, double> pct;
  for (const std::string& line : lines_of(text)) {
    const size_t colon = line.find(':'), open = line.find('(');
    if (colon != std::string::npos && open != std::string::npos)
      pct[line.substr(0, colon)] = std::atof(line.c_str() + open + 1);
  }
  return pct;
}

// FLAG of a record split into fields.
inline int flag_of(const std::vector<std::string>& rec) { return std::atoi(rec[1].c_str()); }

}  // namespace testing_support
