#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/cli.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

std::string reference_text(const std::string& eol, bool one_sequence) {
  std::mt19937 gen(7);
  std::string text;
  for (const char* name : {"chr2 second", "chr1"}) {
    if (one_sequence && text.size() > 0) break;
    text += std::string(">") + name + eol;
    for (int line = 0; line < 40; ++line) {
      for (int i = 0; i < 60; ++i) text += "ACGTacgtN"[gen() % (line == 7 ? 9 : 8)];
      text += eol;
    }
  }
  return text;
}

// Every command that reads a reference takes it plain or gzip-compressed,
// with Unix or Windows line ends, from a file or from standard input, and
// makes the same bytes of it: the first chromosome of a pipe is not eaten by
// a format sniff, and a carriage return is no base.
TEST(GzipGenome, EveryFormOfTheReferenceGivesTheSameOutputs) {
  scratch_dir dir;
  struct form {
    std::string name;  // file argument
    std::string stdin_text;
  };
  // The same reference in each form; subseq takes a single sequence.
  auto forms_of = [&](bool one_sequence) {
    const std::string tag = one_sequence ? "one" : "two";
    const std::string unix_text = reference_text("\n", one_sequence);
    const std::string windows_text = reference_text("\r\n", one_sequence);
    write_file(dir.file(tag + ".fa"), unix_text);
    write_file(dir.file(tag + "crlf.fa"), windows_text);
    testing_support::write_gzip_file(dir.file(tag + ".fa.gz"), unix_text);
    testing_support::write_gzip_file(dir.file(tag + "crlf.fa.gz"), windows_text);
    return std::vector<form>{{dir.file(tag + ".fa"), ""},      {dir.file(tag + "crlf.fa"), ""},
                             {dir.file(tag + ".fa.gz"), ""},   {dir.file(tag + "crlf.fa.gz"), ""},
                             {"-", unix_text},                 {"/dev/stdin", windows_text},
                             {"-", read_file(dir.file(tag + ".fa.gz"))}};
  };
  // Each command with "{}" for the reference and "@" for its output prefix;
  // the outputs compared are its standard output and these files.
  struct command {
    std::vector<std::string> args;
    std::vector<std::string> files;
  };
  const std::vector<command> commands = {
      {{"index", "{}", "10", "@.pidx"}, {".pidx"}},
      {{"index", "-I", "3", "{}", "10", "@.pidx"}, {".pidx"}},
      {{"random_genome", "{}", "2", "1", "2", "@"}, {".fa", ".edits", ".fa.map"}},
      {{"single_reads", "{}", "30", "20", "2", "0"}, {}},
      {{"pair_reads", "{}", "30", "30", "20", "2", "200", "20", "0", "@"}, {"_1.fq", "_2.fq"}},
      {{"subseq", "{}", "5", "90"}, {}},
  };
  for (const command& c : commands) {
    const std::vector<form> forms = forms_of(c.args[0] == "subseq");
    std::vector<std::string> first;
    for (size_t f = 0; f < forms.size(); ++f) {
      const std::string prefix = dir.file("out" + std::to_string(f));
      std::vector<std::string> args = c.args;
      for (auto& a : args) {
        if (a == "{}") a = forms[f].name;
        if (a[0] == '@') a = prefix + a.substr(1);
      }
      const auto r = run_cli(args, forms[f].stdin_text);
      const std::string what = c.args[0] + " on form " + std::to_string(f);
      ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
      std::vector<std::string> outputs = {r.out};
      for (const auto& ext : c.files) outputs.push_back(read_file(prefix + ext));
      if (f == 0) {
        first = outputs;
        for (size_t i = c.files.empty() ? 0 : 1; i < outputs.size(); ++i) EXPECT_FALSE(outputs[i].empty()) << what;
        continue;
      }
      for (size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(outputs[i] == first[i]) << what << " output " << i;
    }
  }
}

}  // namespace
