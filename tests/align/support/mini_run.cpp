/*
 * Gives the tests a loaded align run over a small reference, plus random and reverse-complemented
 * DNA. The constructor asks index_file for a path, which builds an index the first time it sees a
 * set of chromosomes and settings and answers from a static map later, and then loads a fresh run
 * from that file. Both steps hold std::cerr in a string, which give_up adds to the test failure.
 */
#include "align/support/mini_run.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "align/run_driver.hpp"
#include "index/index_builder.hpp"
#include "seq/reverse_complement.hpp"
#include "support/cli.hpp"

namespace testing_support {

namespace {

// Standard error goes to a string while the builder and the loader talk.
class quiet_stderr {
 public:
  quiet_stderr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~quiet_stderr() { std::cerr.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  // Must stay declared before old_: members are built in this order, and old_'s initializer
  // already uses text_'s buffer.
  std::ostringstream text_;
  std::streambuf* old_;
};

[[noreturn]] void give_up(const std::string& what, const std::string& err) {
  ADD_FAILURE() << what << "\n" << err;
  throw std::runtime_error(what);
}

// The index file of these chromosomes, built once per test binary.
const std::string& index_file(const std::vector<std::pair<std::string, std::string>>& chroms, int k, int mode) {
  static scratch_dir dir;
  static std::map<std::string, std::string> built;  // FASTA text and settings -> index file
  std::string fasta;
  for (const auto& [name, seq] : chroms) fasta += ">" + name + "\n" + seq + "\n";
  const std::string key = std::to_string(k) + " " + std::to_string(mode) + "\n" + fasta;
  if (auto it = built.find(key); it != built.end()) return it->second;

  // A failed build throws before emplace, so size() is a number no stored index uses.
  const std::string stem = dir.file("ref" + std::to_string(built.size()));
  write_file(stem + ".fa", fasta);
  index_build_t build;
  build.genome_file = stem + ".fa";
  build.output_file = stem + ".pidx";
  build.k = k;
  build.mode = mode;
  build.threads = 1;
  quiet_stderr quiet;
  if (build_index(build) != 0) give_up("index of the test reference could not be built", quiet.text());
  return built.emplace(key, build.output_file).first->second;
}

}  // namespace

mini_run::mini_run(const std::vector<std::pair<std::string, std::string>>& chroms, int k, int mode) {
  index_file = testing_support::index_file(chroms, k, mode);
  quiet_stderr quiet;
  gzFile in = gzopen(index_file.c_str(), "rb");
  if (!in) give_up("cannot open " + index_file, quiet.text());
  const int status = load_run_index(*this, in, nullptr);
  gzclose(in);
  if (status != 0) give_up("the test index could not be loaded", quiet.text());
}

std::string random_dna(size_t n, uint64_t seed) {
  MT_random rng(seed);
  std::string s(n, 'A');
  // The top two bits of the draw give an index from 0 to 3; bits 10 pick 'G'.
  for (char& c : s) c = "ACGT"[rng.genrand64_int64() >> 62];
  return s;
}

std::string revcomp(std::string s) {
  compleseq(s);
  return s;
}

}  // namespace testing_support
