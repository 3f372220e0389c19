#include "tools/truth_fixtures.hpp"

#include <filesystem>
#include <random>
#include <sstream>

namespace truth_fixtures {

std::string after_banner(const std::string& err) {
  size_t at = 0;
  for (int line = 0; line < 5 && at != std::string::npos; ++line) {
    at = err.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : err.substr(at);
}

std::string random_bases(size_t length, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[rng() % 4];
  return bases;
}

std::string fasta_text(const std::map<std::string, std::string>& chromosomes) {
  std::string text;
  for (const auto& [name, seq] : chromosomes) {
    text += ">" + name + " test chromosome\n";
    for (size_t at = 0; at < seq.size(); at += 60) text += seq.substr(at, 60) + "\n";
  }
  return text;
}

std::map<std::string, std::string> parse_fasta(const std::string& text) {
  std::map<std::string, std::string> chromosomes;
  std::istringstream in(text);
  std::string line, name;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      name = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
      chromosomes[name];
    } else {
      chromosomes[name] += line;
    }
  }
  return chromosomes;
}

void link_to_full_device(const std::string& path) { std::filesystem::create_symlink("/dev/full", path); }

}  // namespace truth_fixtures
