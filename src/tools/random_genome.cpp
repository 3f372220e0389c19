/*
 * Makes a mutated copy of a genome and writes it as FASTA together with a list of edits and a
 * position map. random_genome checks the arguments, opens the input and the three outputs, loads
 * the sequences and then handles one chromosome at a time, in name order. For each it writes the
 * header and the map name, lets mutate_chromosome produce bases, edits and positions, and stores
 * the positions. A single generator with a fixed seed serves all chromosomes, so the number and
 * order of draws decide the output.
 */
#include "tools/random_genome.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>

#include "cli/program.hpp"
#include "seq/genome_reader.hpp"
#include "seq/line_reader.hpp"
#include "seq/output_stream.hpp"
#include "seq/mt_random.hpp"
#include "seq/numbers.hpp"
#include "tools/tool_commands.hpp"
#include "tools/truth_files.hpp"

namespace {

constexpr size_t FASTA_LINE = 50;
const char BASES[] = "ACGT";

// Needs a draw in [0, 1): 0.6 gives floor(2.4) = 2 and so G, while 1.0 would index the terminating
// zero of BASES.
char random_base(const uniform_source& draw) { return BASES[static_cast<int>(std::floor(4 * draw()))]; }

// Sequence lines of one chromosome, FASTA_LINE characters each.
class fasta_lines {
 public:
  explicit fasta_lines(std::ostream& out) : out_(out) { line_.reserve(FASTA_LINE + 1); }

  void put(char c) {
    line_ += c;
    if (line_.size() == FASTA_LINE) flush_line();
  }

  // The last, partial line; a chromosome that produced nothing gets no line.
  void finish() {
    if (!line_.empty()) flush_line();
  }

 private:
  void flush_line() {
    line_ += '\n';
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();
  }

  std::ostream& out_;
  std::string line_;
};

}  // namespace

void random_genome_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME
      << " random_genome <genome_file> <%_mismatch> <%_gapped> <gap_len_param> <output_prefix>\n"
      << "    genome_file    -- FASTA file of reference sequences\n"
      << "    %_mismatch     -- Probability that a base is substituted\n"
      << "    %_gapped       -- Probability that a gap or insertion is opened\n"
      << "    gap_len_param    -- Parameter in power law distribution (specify 1 for human genome)\n"
      << "    output_prefix  -- Output files are <output_prefix>{.fa, .fa.map and .edits}\n"
      << "Generate a haploid genome with specified mutation rates"
      << "\n";
}

int32_t gap_length(double u, double g) {
  // This is (1 - u)^-g rounded down: u = 0.7 gives 3 for g = 1 (1 / 0.3 = 3.3) and 11 for g = 2 (1
  // / 0.09 = 11.1).
  const double length = std::floor(std::exp(std::log(1 - u) * (-g)));
  // A non-positive exponent gives lengths below 1 (and NaN input gives NaN);
  // such a gap is one base long, so the delete count never goes negative and
  // the requested gap rate still holds. The upper bound keeps the conversion defined.
  if (!(length >= 1)) return 1;
  if (length >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(length);
}

// v gets, per reference base, the value of next_free once everything that base caused has been
// written. For ACGT with A kept, a deletion of 2 at C and T kept, v is 2, 0, 0, 3; with 2 bases
// inserted after A, v starts with 4.
void mutate_chromosome(const std::string& name, const std::string& seq, const mutation_rates_t& rates,
                       const uniform_source& draw, std::ostream& fa, std::ostream& edits, position_list_t& v,
                       mutation_counts_t& counts) {
  fasta_lines lines(fa);
  v.assign(seq.size(), 0);
  uint32_t next_free = 1;  // next free position of the mutated chromosome
  int64_t to_delete = 0;
  auto write = [&](char c) {
    lines.put(c);
    ++next_free;
  };
  for (size_t at = 0; at < seq.size(); ++at) {
    const uint64_t pos = at + 1;
    if (to_delete > 0) {
      --to_delete;
      v[at] = 0;
      continue;
    }
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(seq[at])));
    // Drawn before the test for N, so an N uses one draw and other bases at least two, while bases
    // inside a running deletion use none. Changing this shifts the later mutations for the same
    // seed.
    const double u1 = draw();
    if (b == 'N') {
      write('N');
      v[at] = next_free;
      continue;
    }
    const double u2 = draw();
    // u2 has two uses: it selects the new base of a substitution, or else decides whether a gap
    // opens. The selected base can be the one already there, which is then written without an edit
    // record or a count.
    if (u1 <= rates.p_snp) {
      const char to = BASES[static_cast<int>(std::floor(4 * u2))];
      write(to);
      if (to != b) {
        edits << name << '\t' << pos << "\tSNP\t" << b << '\t' << to << '\n';
        ++counts.snps;
      }
    } else if (u2 <= rates.p_gap) {
      const int32_t length = gap_length(draw(), rates.gap_len_param);
      if (draw() <= 0.5) {
        edits << name << '\t' << pos << "\tDEL\t" << seq.substr(at, static_cast<size_t>(length)) << '\t' << length
              << '\n';
        ++counts.dels;
        v[at] = 0;
        // This base is the first one deleted, and gap_length returns at least 1, so the count
        // cannot fall below 0. What is left of it at the end of the sequence is dropped, not
        // carried into the next chromosome.
        to_delete = length - 1;
        continue;
      }
      write(b);
      std::string inserted;
      for (int32_t k = 0; k < length; ++k) inserted += random_base(draw);
      for (char c : inserted) write(c);
      edits << name << '\t' << pos << "\tINS\t" << length << '\t' << inserted << '\n';
      ++counts.inss;
    } else {
      write(b);
    }
    v[at] = next_free;
  }
  // Writes out a last line shorter than 50 bases; fasta_lines has no destructor that would do it.
  lines.finish();
}

int random_genome(command_args args) {
  if (args.size() != 5) {
    random_genome_usage(std::cerr);
    return 3;
  }
  truth_files::ignore_broken_pipe();
  const std::string& genome_file = args[0];
  // Rates are percentages. The exponent stops at 10: gap lengths are
  // floor((1 - u)^-g), whose tail beyond that would hold insertions of
  // gigabases in a run on a bacterial genome.
  double pct_snp = 0, pct_gap = 0, exponent = 0;
  const struct {
    const std::string& text;
    const char* name;
    double max;
    double& value;
  } numbers[] = {{args[1], "%_mismatch", 100, pct_snp}, {args[2], "%_gapped", 100, pct_gap},
                 {args[3], "gap_len_param", 10, exponent}};
  for (const auto& n : numbers) {
    if (parse_real(n.text, 0.0, n.max, n.value) != number_check::ok) {
      std::cerr << "ERROR: Invalid " << n.name << ": " << n.text << " (a number " << real_range_text(0.0, n.max)
                << ")\n";
      return 3;
    }
  }
  mutation_rates_t rates;
  rates.p_snp = pct_snp / 100;
  rates.p_gap = pct_gap / 100;
  rates.gap_len_param = exponent;
  const std::string fa_name = args[4] + ".fa", edits_name = args[4] + ".edits", map_name = args[4] + ".fa.map";

  // The genome is opened once (plain or gzip, a pipe too); no output may be it.
  line_reader in;
  if (!in.open(genome_file)) {
    std::cerr << "ERROR: Cannot open genome file, " << genome_file << "\n";
    return 3;
  }
  output_stream fa(fa_name), edits(edits_name), map(map_name);
  for (auto [out, kind] : {std::pair{&fa, "genome"}, std::pair{&edits, "edits"}, std::pair{&map, "map"}}) {
    // Passing the id of the open input lets output_stream refuse a path that leads to the same
    // file, so the genome has to be opened first.
    if (!out->open({in.id()})) {
      std::cerr << "ERROR: Cannot write " << kind << " file, " << out->name() << out->refusal_note() << "\n";
      return 3;
    }
  }

  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
  long long genome_len = 0;
  if (int status = read_genome(in, seqs, starts, genome_len); status != 0) return status;
  std::cerr << "Genome Length: " << genome_len << "\n";

  // Reports the first output that failed; a full disk stops the run early.
  auto write_failure = [&]() -> bool {
    if (!fa.good()) std::cerr << "ERROR: Cannot write genome file, " << fa_name << "\n";
    else if (!edits.good()) std::cerr << "ERROR: Cannot write edits file, " << edits_name << "\n";
    else if (!map.good()) std::cerr << "ERROR: Cannot write map file, " << map_name << "\n";
    else return false;
    return true;
  };

  write_map_count(map, seqs.size());
  MT_random rng(0);
  const uniform_source draw = [&rng] { return rng.uniform(); };
  mutation_counts_t counts;
  position_list_t v;
  for (const auto& [name, seq] : seqs) {
    fa << '>' << name << '\n';
    write_map_name(map, name);
    mutate_chromosome(name, seq, rates, draw, fa, edits, v, counts);
    write_position_runs(map, v);
    fa.flush();
    edits.flush();
    map.flush();
    // The flushes above push buffered data out, so that this test can see a failed write now and
    // not chromosomes later.
    if (write_failure()) return 3;
  }
  std::cerr << "Number SNPs: " << counts.snps << "\n"
            << "Number DELs: " << counts.dels << "\n"
            << "Number INSs: " << counts.inss << "\n";

  // All three are finished before any result is tested; joining the calls with && would skip the
  // rest after the first failure.
  const bool fa_ok = fa.finish(), edits_ok = edits.finish(), map_ok = map.finish();
  if (!fa_ok) std::cerr << "ERROR: Cannot write genome file, " << fa_name << "\n";
  else if (!edits_ok) std::cerr << "ERROR: Cannot write edits file, " << edits_name << "\n";
  else if (!map_ok) std::cerr << "ERROR: Cannot write map file, " << map_name << "\n";
  return fa_ok && edits_ok && map_ok ? 0 : 3;
}
