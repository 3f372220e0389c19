// check_idx and index_depth: which windows of a sequence the sampled index
// modes keep, by the same keys and predicate as the index builder.
#include <cctype>
#include <iostream>
#include <string>

#include "cli/program.hpp"
#include "seq/line_reader.hpp"
#include "cli/text.hpp"
#include "index/index_commands.hpp"
#include "index/kmer_scan.hpp"
#include "seq/bit_dna.hpp"
#include "seq/mt_random.hpp"
#include "seq/numbers.hpp"
#include "seq/reverse_complement.hpp"

namespace {

// A key of k bases must fit 64 bits.
constexpr int MAX_INSPECT_K = 32;

bool parse_kmer_size(const std::string& text, int& k) {
  int64_t v = 0;
  if (parse_integer(text, 1, MAX_INSPECT_K, v) != number_check::ok) return false;
  k = static_cast<int>(v);
  return true;
}

int kmer_size_error(const std::string& text) {
  std::cerr << "ERROR: k-mer size must be a whole number from 1 to " << MAX_INSPECT_K << ": " << text << "\n";
  return 3;
}

// Code of a character; any non-ACGT one takes a random base, as the packer does.
uint64_t code_or_random(char c, MT_random& rng) {
  const int code = base_code(c);
  return code >= 0 ? static_cast<uint64_t>(code) : static_cast<uint64_t>(4.0 * rng.uniform());
}

void list_strand(const std::string& seq, int strand, int k, MT_random& rng) {
  const size_t len = seq.size(), width = static_cast<size_t>(k);
  if (len < width) return;
  const unsigned top = 2 * static_cast<unsigned>(k - 1);
  uint64_t key = 0;
  for (size_t i = 0; i < width; ++i) key = (key >> 2) | (code_or_random(seq[i], rng) << top);
  for (size_t p = 0; p + width <= len; ++p) {
    std::cout << "[" << strand << "]" << seq.substr(p, width) << "|" << key
              << (is_sampled_key(key) ? " *" : "") << "\n";
    if (p + width < len) key = (key >> 2) | (code_or_random(seq[p + width], rng) << top);
  }
}

// The first record of a FASTA file: its name and sequence. False when the
// file could not be read to the end of that record.
bool read_first_record(line_reader& in, std::string& name, std::string& seq) {
  std::string line;
  bool in_record = false;
  while (in.next(line)) {
    trim2(line);
    if (line.empty()) continue;
    if (line[0] == '>') {
      if (in_record) break;
      size_t end = 1;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      name = line.substr(1, end - 1);
      std::cerr << "Found " << name << "\n";
      in_record = true;
    } else if (in_record) {
      seq += line;
    }
  }
  // A read failure is told apart from the end of the record.
  return !in.failed();
}

}  // namespace

void check_idx_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " check_idx <seq> <kmer_size>\n"
      << "    seq       -- Read sequence\n"
      << "    kmer_size -- k-mer size to analyze\n"
      << "Output the k-mers within a read that will be used for index mode 1\n";
}

void index_depth_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " index_depth <FASTQ file> <kmer_size>\n"
      << "Get depth for a FASTQ file\n";
}

int check_idx(command_args args) {
  if (args.size() != 2) {
    check_idx_usage(std::cerr);
    return 3;
  }
  int k = 0;
  if (!parse_kmer_size(args[1], k)) return kmer_size_error(args[1]);
  std::string strands[2] = {args[0], args[0]};
  compleseq(strands[1]);
  MT_random rng(0);
  report_broken_pipe();
  for (int s = 0; s < 2; ++s) list_strand(strands[s], s, k, rng);
  return finish_stdout(0);
}

int index_depth(command_args args) {
  if (args.size() != 2) {
    index_depth_usage(std::cerr);
    return 3;
  }
  int k = 0;
  if (!parse_kmer_size(args[1], k)) return kmer_size_error(args[1]);
  line_reader in;
  if (!in.open(args[0])) {
    std::cerr << "Error: cannot open input file: " << args[0] << "\n";
    return 3;
  }
  std::string name, seq;
  if (!read_first_record(in, name, seq)) {
    std::cerr << in.failure_message() << "\n";
    return 1;
  }
  report_broken_pipe();

  // Windows as the builder enumerates them. After the first complete window,
  // a non-ACGT character and every character consumed until the next complete
  // window each also report the start of the window ending there.
  const size_t width = static_cast<size_t>(k);
  const unsigned top = 2 * static_cast<unsigned>(k - 1);
  uint64_t key = 0;
  size_t valid = 0;
  bool seen_window = false, collecting = false;
  for (size_t i = 0; i < seq.size(); ++i) {
    const int code = base_code(seq[i]);
    const size_t window_start = i + 2 - width;  // 1-based start of the window ending at i
    if (code < 0) {
      valid = 0;
      key = 0;
      if (seen_window) {
        collecting = true;
        std::cout << name << "\t" << window_start << "\t1\n";
      }
      continue;
    }
    key = (key >> 2) | (static_cast<uint64_t>(code) << top);
    if (valid < width) ++valid;
    if (collecting) {
      std::cout << name << "\t" << window_start << "\t1\n";
      if (valid == width) collecting = false;
    }
    if (valid == width) {
      seen_window = true;
      if (is_sampled_key(key)) std::cout << name << "\t" << window_start << "\t1\n";
    }
  }
  return finish_stdout(0);
}
