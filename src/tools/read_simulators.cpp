// single_reads, gap_reads and pair_reads: FASTQ reads drawn from a genome with
// their origin in the read name.
#include "tools/read_simulators.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "cli/program.hpp"
#include "cli/text.hpp"
#include "seq/bit_dna.hpp"
#include "seq/genome_reader.hpp"
#include "seq/numbers.hpp"
#include "seq/reverse_complement.hpp"
#include "tools/checked_io.hpp"
#include "tools/tool_commands.hpp"

namespace read_sim {

// Rebuilds the map from genome-wide start to chromosome name that draw_window searches. It has to
// run after the genome is loaded and again if the genome changes. Chromosomes without bases are
// left out: the map holds one name per start, so an empty one sharing its start with a neighbour
// could displace it.
void index_starts(sim_genome_t& genome) {
  genome.names_by_start.clear();
  for (const auto& [name, start] : genome.starts) {
    auto seq = genome.seqs.find(name);
    if (seq != genome.seqs.end() && !seq->second.empty()) genome.names_by_start[start] = name;
  }
}

// Draws a start over the whole genome and translates it into a chromosome and a 1-based position.
// stretch_len sets the range of the draw, while window_len is what must fit in the chromosome from
// there on. On false, window is left unchanged and the caller may simply try again. The pointers
// in window lead into genome, so they hold only while its sequences stay in place.
bool draw_window(const sim_genome_t& genome, long long stretch_len, long long window_len, MT_random& rng,
                 window_t& window) {
  if (genome.length < stretch_len || stretch_len < 1 || genome.names_by_start.empty()) return false;
  long long s = 1;
  // When the stretch is as long as the genome, 1 is the only start and no random number is used.
  // Otherwise, a genome of 1000 and a stretch of 100 give a span of 901 and starts from 1 to 901.
  if (genome.length != stretch_len) {
    const double span = static_cast<double>(genome.length - stretch_len + 1);
    s = static_cast<long long>(std::floor(rng.uniform() * span + 1.0));
  }
  // upper_bound finds the first chromosome that starts after s, so the one before it contains s.
  // With starts 1 and 101, s = 105 steps back to 101 and gives position 5. If no chromosome starts
  // at or before s, there is nothing to step back to.
  auto it = genome.names_by_start.upper_bound(s);
  if (it == genome.names_by_start.begin()) return false;
  --it;
  // Used without a check for a missing entry, because index_starts lists only names that it found
  // in seqs.
  auto chrom = genome.seqs.find(it->second);
  const long long pos = s - it->first + 1;
  // A window that crosses the chromosome end is rejected and not shifted back, which would favour
  // the last positions. One that ends exactly on the last base passes.
  if (pos + window_len - 1 > static_cast<long long>(chrom->second.size())) return false;
  window.chrom = &chrom->first;
  window.seq = &chrom->second;
  window.pos = pos;
  return true;
}

// Random bases with one draw each, the draw times 4 and rounded down giving the code 0 to 3. A
// length of zero or less gives an empty string.
std::string rand_mer(long long n, MT_random& rng) {
  std::string bases(static_cast<size_t>(std::max(0LL, n)), 'A');
  for (char& c : bases) c = code_letter(static_cast<int>(std::floor(4.0 * rng.uniform())));
  return bases;
}

// Adds 1, 2 or 3 to the code and wraps around at 4, so one of A, C, G, T becomes one of the other
// three. Code 3 with a draw of 0.5 has k = 2, and 5 mod 4 gives code 1. The added 4 keeps the
// result within 0 to 3 even if the sum is negative.
void substitute(char& base, MT_random& rng) {
  const int code = base_code(base);
  const int k = static_cast<int>(std::floor(3.0 * rng.uniform() + 1.0));
  base = code_letter(((code + k) % 4 + 4) % 4);
}

// Error chance for a run of equal bases, looked up by run length. Runs of 0 or 1 have no errors,
// and runs longer than 5 share the value of 5.
double homopolymer_error(long long run_len) {
  static const double by_run[] = {0.0, 0.0, 0.001, 0.007, 0.018, 0.025};
  return by_run[std::clamp(run_len, 0LL, 5LL)];
}

// Draws from an approximate normal distribution and repeats until the length is at least min_len,
// which cuts off the lower tail. Returns -1 after max_tries failures, so min_len must be above -1
// for that to be unambiguous. The numbers come from std::rand and not from the MT_random that the
// other draws use, so the two sequences do not affect each other.
long long draw_template_length(double avg, double sd, long long min_len, long long max_tries) {
  for (long long tries = 0; tries < max_tries; ++tries) {
    double sum = 0;
    // Each term is uniform over 0 to 1, with the scale made for a RAND_MAX of 2^31 - 1, as in
    // glibc. The sum of 48 has mean 24 and variance 48/12 = 4, hence deviation 2, which the factor
    // 0.5 below brings to 1. A sum of 26 with average 400 and deviation 50 gives 450.
    for (int i = 0; i < 48; ++i) sum += (static_cast<double>(std::rand()) + 1.0) * (1.0 / 2147483648.0);
    double length = std::round((sum - 24.0) * 0.5 * sd + avg);
    // Keeps absurd averages representable; such a template never fits a genome anyway.
    if (!(length < 9e15)) length = 9e15;
    if (length < -9e15) length = -9e15;
    const long long t = static_cast<long long>(length);
    if (t >= min_len) return t;
  }
  return -1;
}

namespace {

// Accepts upper case only, so genome text has to pass through upper_text first. An empty string
// passes.
bool all_acgt(const std::string& s) {
  for (char c : s)
    if (c != 'A' && c != 'C' && c != 'G' && c != 'T') return false;
  return true;
}

// str_toupper of a piece of the chromosome, without a locale call per base.
std::string upper_text(const std::string& seq, size_t from, size_t len) {
  // substr shortens the piece at the end of the sequence and throws if from lies beyond it.
  // Callers either know that the piece fits or check the resulting length.
  std::string out = seq.substr(from, len);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void append_number(std::string& out, long long value) {
  // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room
  // and its error code needs no look.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

// Makes one attempt at a pair. On false, pair may be partly filled and must not be written.
// template_len must be at least as long as both reads. A window is drawn even for a pair that
// turns out random, so a template that does not fit the genome fails for those as well.
bool simulate_pair(const sim_genome_t& genome, long long template_len, const pair_params_t& params,
                   MT_random& rng, sim_pair_t& pair) {
  window_t window;
  if (!draw_window(genome, template_len, template_len, rng, window)) return false;
  std::string fragment;
  if (params.p_unmappable < rng.uniform()) {
    fragment = upper_text(*window.seq, static_cast<size_t>(window.pos - 1), static_cast<size_t>(template_len));
    pair.chrom = *window.chrom;
    pair.pos = window.pos;
  } else {
    fragment = rand_mer(template_len, rng);
    pair.chrom.assign(1, '*');  // assign(const char*) trips a false -Wrestrict in GCC 12
    pair.pos = 0;
  }
  pair.template_len = template_len;
  pair.strand = static_cast<int>(std::floor(2.0 * rng.uniform()));
  // Turning the whole fragment around before it is cut makes mate 1 start from the other strand.
  // pair.pos stays the leftmost position on the reference.
  if (pair.strand == 1) compleseq(fragment);
  // Mate 1 is the front of the fragment and mate 2 its back. A template of 300 with reads of 100
  // and 80 gives the offsets 0 to 99 and 220 to 299; the mates overlap when the template is
  // shorter than both reads together. A template shorter than len2 would make the second offset
  // negative, which becomes a huge size_t, and substr would throw.
  pair.mate1 = fragment.substr(0, static_cast<size_t>(params.len1));
  pair.mate2 = fragment.substr(static_cast<size_t>(template_len - params.len2));
  for (char& c : pair.mate1)
    if (rng.uniform() <= params.p_mismatch) substitute(c, rng);
  for (char& c : pair.mate2)
    if (rng.uniform() <= params.p_mismatch) substitute(c, rng);
  // Only the two mates are examined, so other letters in the middle of the fragment do not spoil
  // the pair.
  if (!all_acgt(pair.mate1) || !all_acgt(pair.mate2)) return false;
  // Mate 2 is read inwards from the far end, on the strand opposite to mate 1.
  compleseq(pair.mate2);
  return true;
}

// Builds "number;chrom:pos;pos2;template;strand/mate", where pos2 is the reference start of the
// last len2 bases of the template. Pair 7 at chr2:101 with template 300 and len2 100 is
// "7;chr2:101;301;300;0/1" for mate 1. A random pair has stars for the three origin fields. Both
// mates get the same name up to the digit after the slash.
std::string pair_name(unsigned long long number, const sim_pair_t& pair, int len2, int mate) {
  std::string name;
  append_number(name, static_cast<long long>(number));
  if (pair.chrom == "*") {
    name += ";*:*;*;";
  } else {
    name += ';';
    name += pair.chrom;
    name += ':';
    append_number(name, pair.pos);
    name += ';';
    append_number(name, pair.pos + pair.template_len - len2);
    name += ';';
  }
  append_number(name, pair.template_len);
  name += ';';
  append_number(name, pair.strand);
  name += '/';
  append_number(name, mate);
  return name;
}

}  // namespace read_sim

namespace {

using namespace read_sim;

// Attempts in a row without a usable window before a simulator gives up.
constexpr long long MAX_FAILED_ATTEMPTS = 1000000;

int no_window_error() {
  std::cerr << "ERROR: no usable window in the genome after " << MAX_FAILED_ATTEMPTS
            << " attempts in a row (the genome is shorter than the reads or holds no stretch of A, C, G, T "
               "long enough)\n";
  return 3;
}

// Ranges of the arguments. A read is copied, and with insertions grown, per
// attempt, so read lengths and gap sizes stay far below what would exhaust
// memory for one read; percentages are percentages.
constexpr int64_t MAX_READ_LEN = 100000;
constexpr int64_t MAX_GAPS = 1000;      // gaps per gap_reads read
constexpr int64_t MAX_GAP_LEN = 1000;   // bases per gap (deleted or inserted)
constexpr double MAX_TEMPLATE = 1e9;    // average and deviation of pair_reads templates

// Reads a whole-number argument; false after the message when it is no
// number or lies outside min .. max.
bool whole_argument(const std::string& text, const char* what, int64_t min, int64_t max, int64_t& value) {
  if (parse_integer(text, min, max, value) == number_check::ok) return true;
  std::cerr << "ERROR: Invalid " << what << ": " << text << " (a whole number " << range_text(min, max) << ")\n";
  return false;
}

bool real_argument(const std::string& text, const char* what, double min, double max, double& value) {
  if (parse_real(text, min, max, value) == number_check::ok) return true;
  std::cerr << "ERROR: Invalid " << what << ": " << text << " (a number";
  if (min != -max) std::cerr << ' ' << real_range_text(min, max);  // an unbounded range needs no words
  std::cerr << ")\n";
  return false;
}

bool percent_argument(const std::string& text, const char* what, double& value) {
  return real_argument(text, what, 0.0, 100.0, value);
}

// Opens the genome once: plain or gzip, a file, a pipe or standard input.
bool open_genome(const std::string& path, line_reader& in) {
  if (in.open(path)) return true;
  std::cerr << "ERROR: Cannot open genome file, " << path
            << (in.open_error() == "it is a directory" ? " (it is a directory)" : "") << "\n";
  return false;
}

// Loads the opened genome; returns 0 or the command's status.
int load_genome(line_reader& in, sim_genome_t& genome) {
  const int status = read_genome(in, genome.seqs, genome.starts, genome.length);
  if (status == 1) return 3;  // the reader named the file and the reason
  if (status != 0) return status;
  // Sent to standard error because single_reads and gap_reads write their reads to standard
  // output.
  std::cerr << "Genome Length: " << genome.length << "\n";
  // draw_window finds nothing until this index is built, so loading and indexing are kept in one
  // step.
  index_starts(genome);
  return 0;
}

// Ends the simulators with status 3, the same status as for their bad arguments.
int write_failure(const checked_io::writer& out) {
  std::cerr << out.failure_message() << "\n";
  return 3;
}

}  // namespace

void single_reads_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME
      << " single_reads [-i] <genome_file> <read_len> <num_reads> <%_mismatch> <%_unmappable>\n"
      << "    -i           -- use ion torrent error profile\n"
      << "    genome_file  -- FASTA file of reference sequences\n"
      << "    read_len     -- Read length to generate\n"
      << "    num_reads    -- Number of reads to generate\n"
      << "    %_mismatch   -- Probability that a base is substituted\n"
      << "    %_unmappable -- Probability that a read will be random bases\n"
      << "Generate random single-end reads from genome, each with a specified error profile.\n"
      << "Outputted in FASTQ format to stdout"
      << "\n";
}

void gap_reads_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " gap_reads [-i] <genome_file> <read_len>"
      << " <num_reads> <%_mismatch> <num_gaps> <gap_len>\n"
      << "    -i           -- use ion torrent error profile\n"
      << "    genome_file  -- FASTA file of reference sequences\n"
      << "    read_len     -- Read length to generate\n"
      << "    num_reads    -- Number of reads to generate\n"
      << "    %_mismatch   -- Probability that a base is substituted\n"
      << "    num_gaps     -- Total number of gaps in each read\n"
      << "    gap_len      -- Length of each gap in each read (negative means insertion)\n"
      << "Generate random reads from genome, each has specified gap number and length.\n"
      << "Outputted in FASTQ format to stdout"
      << "\n";
}

void pair_reads_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME
      << " pair_reads <genome_file> <read_len1> <read_len2> <num_pairs> <%_mismatch> "
      << "<avg_template_len> <sd_template_len> <%unmappable> <output_prefix>\n"
      << "    genome_file       -- Reference genome in FASTA format\n"
      << "    read_len1         -- Read length of first pair (forward)\n"
      << "    read_len2         -- Read length of second pair (reverse)\n"
      << "    num_pairs         -- Number of pairs to generate\n"
      << "    %_mismatch        -- Probability that a base will be substituted\n"
      << "    avg_template_len  -- Average length of template\n"
      << "    sd_template_len   -- Standard deviation of template length\n"
      << "    %unmappable       -- % of pairs that are random bases\n"
      << "    output_prefix     -- Output will be <output_prefix>_1.fq and <output_prefix>_2.fq\n"
      << "Template length drawn from a normal distribution where \n"
      << "templates less than the maximum read length are discarded"
      << "\n";
}

namespace {

// "n;chrom:pos;errors;strand".
std::string single_name(long long number, const window_t& window, long long errors, int strand) {
  // A read from chr1 at 501 with two errors on strand 1 is "12;chr1:501;2;1". The position is the
  // start of the window on the reference, also for a reverse-complemented read.
  std::string name;
  append_number(name, number);
  name += ';';
  name += *window.chrom;
  name += ':';
  append_number(name, window.pos);
  name += ';';
  append_number(name, errors);
  name += ';';
  append_number(name, strand);
  return name;
}

// Writes the read drawn from window as it is or, on one draw in two,
// reverse-complemented, with a name that tells which.
void write_on_random_strand(checked_io::writer& out, std::string& read, const std::string& quality, long long number,
                            const window_t& window, long long errors, MT_random& rng) {
  // Gives 0 or 1 with equal chance. The quality string is one repeated letter, so it needs no
  // reversing along with the read.
  const int strand = static_cast<int>(std::floor(2.0 * rng.uniform()));
  if (strand == 1) compleseq(read);
  out.write_fastq(single_name(number, window, errors, strand), read, quality);
}

}  // namespace

// Each round of the loop either writes one read or counts a failed attempt. An attempt is dropped
// when the window does not fit, holds other letters than A, C, G, T, or yields too short a read.
// The seed is fixed, so the same arguments and genome repeat the same output.
int single_reads(command_args args) {
  const bool ion = args.size() == 6 && args[0] == "-i";
  if (!(args.size() == 5 || ion)) {
    single_reads_usage(std::cerr);
    return 3;
  }
  // With the option gone, the positions of the remaining arguments are the same in both modes.
  if (ion) args.erase(args.begin());
  int64_t read_len = 0, num_reads = 0;
  double pct_mismatch = 0, pct_unmappable = 0;
  // Any %_mismatch outside 0 .. 100 is allowed: it asks for reads without errors.
  constexpr double any = std::numeric_limits<double>::max();
  if (!whole_argument(args[1], "read_len", 1, MAX_READ_LEN, read_len) ||
      !whole_argument(args[2], "num_reads", 0, INT64_MAX, num_reads) ||
      !real_argument(args[3], "%_mismatch", -any, any, pct_mismatch) ||
      !percent_argument(args[4], "%_unmappable", pct_unmappable))
    return 3;
  const double p_mismatch = pct_mismatch / 100.0, p_unmappable = pct_unmappable / 100.0;

  line_reader in;
  if (!open_genome(args[0], in)) return 3;
  sim_genome_t genome;
  if (int status = load_genome(in, genome); status != 0) return status;

  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  const std::string quality(static_cast<size_t>(read_len), 'I');
  const bool with_errors = p_mismatch >= 0 && p_mismatch <= 1;
  const long long len = read_len;
  MT_random rng(0);
  std::string read, name;
  long long written = 0, failed = 0;
  // A write error ends the loop through ok() and is reported by finish() below. failed counts
  // attempts in a row, since each written read sets it back to 0.
  while (written < num_reads && out.ok()) {
    if (failed >= MAX_FAILED_ATTEMPTS) return no_window_error();
    // A random read needs no window, so it works with any genome. Its name has stars for the
    // origin and the error count and no strand field, as in "5;*:*;*".
    if (rng.uniform() <= p_unmappable) {
      read = rand_mer(len, rng);
      name.clear();
      append_number(name, written + 1);
      name += ";*:*;*";
      out.write_fastq(name, read, quality);
      ++written;
      failed = 0;
      continue;
    }
    window_t window;
    // Twice the read length is taken so that an ion torrent read that lost bases can still be
    // filled. The same window is required without -i, so a chromosome shorter than 2 * len yields
    // no reads in either mode.
    if (!draw_window(genome, len, 2 * len, rng, window)) {
      ++failed;
      continue;
    }
    const std::string bases =
        upper_text(*window.seq, static_cast<size_t>(window.pos - 1), static_cast<size_t>(2 * len));
    if (!all_acgt(bases)) {
      ++failed;
      continue;
    }
    if (ion) {
      read = homopolymer_read(bases, [&rng] { return rng.uniform(); });
      // Undercalls could in principle eat more than the spare half of the window.
      if (static_cast<long long>(read.size()) < len) {
        ++failed;
        continue;
      }
      // Cuts off what is left of the spare half, as the read must be as long as its quality line.
      read.resize(static_cast<size_t>(len));
    } else {
      read.assign(bases, 0, static_cast<size_t>(len));
    }
    // -1 goes into the name when the error step is skipped; a 0 means that errors were possible
    // but none occurred.
    long long errors = -1;
    if (with_errors) {
      errors = 0;
      for (long long i = 0; i < len; ++i)
        if (rng.uniform_closed() < p_mismatch) ++errors;
      // The number of errors is drawn first and the places afterwards, so one base can be hit
      // twice and even return to its old letter. The count in the name is therefore the number of
      // substitutions made, which can exceed the number of differing bases.
      for (long long e = 0; e < errors; ++e) {
        long long at = 0;
        // Gives an index from 0 to len - 1: a draw of 0.25 with len 100 gives 25. A read of one
        // base has one place and uses no draw.
        if (len > 1) at = static_cast<long long>(std::floor(rng.uniform() * static_cast<double>(len) + 1.0)) - 1;
        substitute(read[static_cast<size_t>(at)], rng);
      }
    }
    write_on_random_strand(out, read, quality, written + 1, window, errors, rng);
    ++written;
    failed = 0;
  }
  if (!out.finish()) return write_failure(out);
  return 0;
}

// Each read gets its gaps first and its substitutions second, and keeps exactly read_len bases,
// because the quality line is made once for that length. A positive gap_len deletes bases from the
// read, a negative one inserts random bases, and 0 leaves the read as drawn.
int gap_reads(command_args args) {
  if (args.size() != 6) {
    gap_reads_usage(std::cerr);
    return 3;
  }
  int64_t read_len = 0, num_reads = 0, num_gaps = 0, gap_len = 0;
  double pct_mismatch = 0;
  if (!whole_argument(args[1], "read_len", 1, MAX_READ_LEN, read_len) ||
      !whole_argument(args[2], "num_reads", 0, INT64_MAX, num_reads) ||
      !percent_argument(args[3], "%_mismatch", pct_mismatch) ||
      !whole_argument(args[4], "num_gaps", 0, MAX_GAPS, num_gaps) ||
      !whole_argument(args[5], "gap_len", -MAX_GAP_LEN, MAX_GAP_LEN, gap_len))
    return 3;
  const double p_mismatch = pct_mismatch / 100.0;

  line_reader in;
  if (!open_genome(args[0], in)) return 3;
  sim_genome_t genome;
  if (int status = load_genome(in, genome); status != 0) return status;

  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  const long long len = read_len;
  const std::string quality(static_cast<size_t>(len), 'I');
  MT_random rng(0);
  std::string read;
  long long written = 0, failed = 0;
  while (written < num_reads && out.ok()) {
    if (failed >= MAX_FAILED_ATTEMPTS) return no_window_error();
    window_t window;
    if (!draw_window(genome, len, len, rng, window)) {
      ++failed;
      continue;
    }
    read = upper_text(*window.seq, static_cast<size_t>(window.pos - 1), static_cast<size_t>(len));
    if (!all_acgt(read)) {
      ++failed;
      continue;
    }
    if (gap_len > 0) {
      const long long g = gap_len;
      // Stops early once the read is no longer than one gap, so a read is never erased completely.
      // A read of 100 with gaps of 30 shrinks to 70, 40 and 10 and then stops, even if more gaps
      // were asked for.
      for (int64_t i = 0; i < num_gaps && static_cast<long long>(read.size()) > g; ++i) {
        // There are size - g + 1 places where a gap of g bases fits inside the read, and k is one
        // of them, counted from 1.
        const double span = static_cast<double>(static_cast<long long>(read.size()) - g + 1);
        const long long k = static_cast<long long>(std::floor(rng.uniform() * span + 1.0));
        read.erase(static_cast<size_t>(k - 1), static_cast<size_t>(g));
      }
      if (static_cast<long long>(read.size()) < len) {
        // Index of the first base behind the window: position 11 with len 100 gives 110. Deleted
        // bases are replaced from there, so the read continues along the chromosome as a real
        // deletion would make it.
        const size_t after = static_cast<size_t>(window.pos - 1 + len);
        const size_t missing = static_cast<size_t>(len) - read.size();
        if (after < window.seq->size()) read += upper_text(*window.seq, after, missing);
        // Too close to the chromosome end to top the read up: it would not
        // match its quality line, so the attempt is dropped.
        if (static_cast<long long>(read.size()) < len) {
          ++failed;
          continue;
        }
      }
    } else if (gap_len < 0) {
      // g is the positive length from here on. For a read of 50 and g = 10, m is 41 and the
      // insertion goes in front of one of the bases 0 to 40. The read grows with each round, so
      // later insertions have more places to choose from.
      const long long g = -gap_len;
      for (int64_t i = 0; i < num_gaps; ++i) {
        const long long m = static_cast<long long>(read.size()) - g + 1;
        // An insertion longer than the read goes in front of it.
        long long k = 0;
        if (m > 1) k = static_cast<long long>(std::floor(rng.uniform() * static_cast<double>(m) + 1.0)) - 1;
        read.insert(static_cast<size_t>(k), rand_mer(g, rng));
      }
      // Bases pushed past the read length are dropped. Cutting after the loop lets each insertion
      // act on the full grown read, which the limits on gap count and length keep to at most
      // 1,000,000 extra bases.
      read.resize(static_cast<size_t>(len));
    }
    long long errors = 0;
    for (char& c : read) {
      // Each base is visited once, so the error count is exactly the number of bases that differ
      // from the gapped read. The gaps themselves are not counted and do not appear in the name.
      if (rng.uniform() <= p_mismatch) {
        substitute(c, rng);
        ++errors;
      }
    }
    write_on_random_strand(out, read, quality, written + 1, window, errors, rng);
    ++written;
    failed = 0;
  }
  if (!out.finish()) return write_failure(out);
  return 0;
}

int pair_reads(command_args args) {
  if (args.size() != 9) {
    pair_reads_usage(std::cerr);
    return 3;
  }
  pair_params_t params;
  int64_t len1 = 0, len2 = 0, num_pairs = 0;
  double pct_mismatch = 0, avg = 0, sd = 0, pct_unmappable = 0;
  if (!whole_argument(args[1], "read_len1", 1, MAX_READ_LEN, len1) ||
      !whole_argument(args[2], "read_len2", 1, MAX_READ_LEN, len2) ||
      !whole_argument(args[3], "num_pairs", 0, INT64_MAX, num_pairs) ||
      !percent_argument(args[4], "%_mismatch", pct_mismatch) ||
      !real_argument(args[5], "avg_template_len", 0.0, MAX_TEMPLATE, avg) ||
      !real_argument(args[6], "sd_template_len", 0.0, MAX_TEMPLATE, sd) ||
      !percent_argument(args[7], "%unmappable", pct_unmappable))
    return 3;
  params.len1 = static_cast<int>(len1);
  params.len2 = static_cast<int>(len2);
  params.p_mismatch = pct_mismatch / 100.0;
  params.p_unmappable = pct_unmappable / 100.0;

  line_reader in;
  if (!open_genome(args[0], in)) return 3;
  checked_io::writer out1, out2;
  // The outputs are opened between opening and loading the genome: the genome's id is needed for
  // the call, and a path that cannot be written ends the command before the long load.
  for (auto [out, suffix] : {std::pair{&out1, "_1.fq"}, std::pair{&out2, "_2.fq"}}) {
    const std::string path = args[8] + suffix;
    if (!out->open_file(path, {in.id()})) {
      std::cerr << "ERROR: Cannot write to reads file, " << path << out->refusal_note() << "\n";
      return 3;
    }
  }
  sim_genome_t genome;
  if (int status = load_genome(in, genome); status != 0) return status;

  checked_io::ignore_broken_pipe();
  const std::string quality1(static_cast<size_t>(params.len1), 'I');
  const std::string quality2(static_cast<size_t>(params.len2), 'I');
  // The longer read sets the minimum, as simulate_pair cuts both mates from the same template.
  const long long min_template = std::max(params.len1, params.len2);
  MT_random rng(0);
  sim_pair_t pair;
  long long written = 0, failed = 0;
  while (written < num_pairs && out1.ok() && out2.ok()) {
    if (failed >= MAX_FAILED_ATTEMPTS) return no_window_error();
    // A new length is drawn for each attempt, so a template too long for the genome does not block
    // the following attempts.
    const long long template_len = draw_template_length(avg, sd, min_template, MAX_FAILED_ATTEMPTS);
    // Reached when the average lies far below the read lengths. With average 0, deviation 0 and
    // reads of 100, each draw gives 0 and none is accepted.
    if (template_len < 0) {
      std::cerr << "ERROR: no template length of at least " << min_template << " bases in "
                << MAX_FAILED_ATTEMPTS << " draws in a row (average " << avg << ", deviation " << sd << ")\n";
      return 3;
    }
    if (!simulate_pair(genome, template_len, params, rng, pair)) {
      ++failed;
      continue;
    }
    ++written;
    failed = 0;
    // Both mates are written in the same round under the same number, which keeps the records of
    // the two files in step.
    out1.write_fastq(pair_name(static_cast<unsigned long long>(written), pair, params.len2, 1), pair.mate1,
                     quality1);
    out2.write_fastq(pair_name(static_cast<unsigned long long>(written), pair, params.len2, 2), pair.mate2,
                     quality2);
  }
  // Both outputs are finished before either result is examined, so a failure of the first does not
  // leave the second unfinished.
  const bool ok1 = out1.finish();
  const bool ok2 = out2.finish();
  if (!ok1) return write_failure(out1);
  if (!ok2) return write_failure(out2);
  return 0;
}
