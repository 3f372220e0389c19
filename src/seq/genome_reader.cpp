/*
 * Turns FASTA text from a line_reader into named chromosomes and records where each one starts in
 * the concatenated genome. A single walker groups the lines and passes each completed name and
 * sequence to a callback; the public functions differ in what becomes of that text, which is
 * stored, packed or forwarded. A callback ends the walk by returning false, and a non-zero status
 * from the walker is returned before the check for an empty genome.
 */
#include "seq/genome_reader.hpp"

#include <iostream>


namespace {

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the FASTA text and hands each finished chromosome to on_chromosome,
// which returns false to stop with status 2 (duplicate name). Lines are
// trimmed of white space in place (no copy per line: a genome has tens of
// millions of them).
template <typename OnHeader, typename OnChromosome>
int walk_fasta(line_reader& in, OnHeader on_header, OnChromosome on_chromosome) {
  std::string line, name, seq;
  while (in.next(line)) {
    size_t first = 0, last = line.size();
    while (first < last && is_white(line[first])) ++first;
    while (last > first && is_white(line[last - 1])) --last;
    if (first == last) continue;
    if (line[first] == '>') {
      // A chromosome is known to be complete only when the next header arrives, so the last one is
      // handed over after the loop. Text before the first named header is dropped, because name is
      // still empty there.
      if (!name.empty() && !on_chromosome(name, seq)) return 2;
      // The callback may have moved the text out, so seq is brought back to a known empty state
      // before anything is appended.
      seq.clear();
      // The name ends at the first white space: for ">chr1 test", end stops at 5 and the four
      // characters "chr1" are kept.
      size_t end = first + 1;
      while (end < last && !is_white(line[end])) ++end;
      name.assign(line, first + 1, end - first - 1);
      on_header(name);
    } else if (!name.empty()) {
      seq.append(line, first, last - first);
    }
  }
  // Checked before the last hand-over, so a chromosome cut off by a stream failure never reaches
  // the callback; earlier ones already have.
  if (in.failed()) {
    std::cerr << in.failure_message() << "\n";
    return 1;
  }
  if (!name.empty() && !on_chromosome(name, seq)) return 2;
  return 0;
}

void warn_if_empty(const std::string& name, const std::string& seq) {
  if (seq.empty()) std::cerr << "Warning: Zero length chromosome: " << name << "\n";
}

void report_duplicate(const std::string& name) {
  std::cerr << "ERROR: duplicate chromosome (" << name << ") in file \n"
            << "Please ensure that all genome files are unique.\n";
}

}  // namespace

int read_genome(line_reader& in, std::map<std::string, std::string>& seqs,
                std::map<std::string, long long>& starts, long long& genome_len) {
  return read_genome_chromosomes(in, starts, genome_len, [&](const std::string& name, std::string& seq) {
    seqs.emplace(name, std::move(seq));
    return true;
  });
}

int read_genome_str_bit(line_reader& in, bit_DNA_t& genome, std::map<std::string, long long>& starts,
                        long long& genome_len, MT_random& rng) {
  genome.clear();
  starts.clear();
  genome_len = 0;
  long long start = 1;
  int status = walk_fasta(
      in, [](const std::string&) {},
      [&](const std::string& name, std::string& seq) {
        warn_if_empty(name, seq);
        genome.append(seq, rng);
        if (starts.count(name)) {
          report_duplicate(name);
          return false;
        }
        const long long len = static_cast<long long>(seq.size());
        // With lengths 100 and 50 the starts are 1 and 101 and genome_len ends at 150. A
        // zero-length chromosome shares its start with the one after it.
        starts[name] = start;
        genome_len += len;
        start += len;
        return true;
      });
  if (status != 0) return status;
  // This counts bases, not names: headers without any sequence give 3 here, while
  // read_genome_chromosomes accepts them with a warning.
  if (genome.size() == 0) {
    std::cerr << "Did not read any chromosomes! :(\n";
    return 3;
  }
  return 0;
}

int read_genome_chromosomes(line_reader& in, std::map<std::string, long long>& starts, long long& genome_len,
                            const std::function<bool(const std::string&, std::string&)>& on_chromosome) {
  starts.clear();
  genome_len = 0;
  long long start = 1;
  int status = walk_fasta(
      in, [](const std::string& name) { std::cerr << "Found " << name << "\n"; },
      [&](const std::string& name, std::string& seq) {
        warn_if_empty(name, seq);
        if (starts.count(name)) {
          report_duplicate(name);
          return false;
        }
        // The length is taken before on_chromosome runs, since that call may move the text away.
        const long long len = static_cast<long long>(seq.size());
        starts[name] = start;
        genome_len += len;
        start += len;
        return on_chromosome(name, seq);
      });
  if (status != 0) return status;
  if (starts.empty()) {
    std::cerr << "Did not read any chromosomes! :(\n";
    return 3;
  }
  return 0;
}
