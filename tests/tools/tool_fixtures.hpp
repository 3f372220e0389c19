// Small fixtures shared by the read tool tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "seq/reverse_complement.hpp"
#include "support/cli.hpp"

namespace tool_fixtures {

// Standard error without the five banner lines.
inline std::string message_of(const testing_support::cli_result& r) {
  size_t at = 0;
  for (int line = 0; line < 5 && at != std::string::npos; ++line) {
    at = r.err.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : r.err.substr(at);
}

// prefix followed by the number (built by appending: GCC 12 warns falsely on
// "literal" + std::string temporaries).
inline std::string numbered(const std::string& prefix, long long number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

// Repeatable random A/C/G/T text.
inline std::string random_dna(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[gen() & 3];
  return s;
}

// FASTA text with lines of 60 letters.
inline std::string fasta(const std::vector<std::pair<std::string, std::string>>& chroms) {
  std::string text;
  for (const auto& [name, seq] : chroms) {
    text += ">" + name + " description\n";
    for (size_t i = 0; i < seq.size(); i += 60) text += seq.substr(i, 60) + "\n";
  }
  return text;
}

struct fq_record {
  std::string name, seq, qual;
};

inline std::string fastq(const std::vector<fq_record>& records) {
  std::string text;
  for (const auto& r : records) text += "@" + r.name + "\n" + r.seq + "\n+\n" + r.qual + "\n";
  return text;
}

// Parses four-line FASTQ text (as the tools write it).
inline std::vector<fq_record> parse_fastq(const std::string& text) {
  const auto lines = testing_support::lines_of(text);
  std::vector<fq_record> out;
  for (size_t i = 0; i + 3 < lines.size(); i += 4)
    out.push_back({lines[i].substr(1), lines[i + 1], lines[i + 3]});
  return out;
}

inline std::string reverse_complement(std::string s) {
  compleseq(s);
  return s;
}

}  // namespace tool_fixtures
