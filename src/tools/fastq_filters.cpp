// qual_convert, fastq_trim, fastq_filter, fq_len_filter and fastq_stats:
// quality re-encoding, 3' trimming, record filters and the length histogram.
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program.hpp"
#include "cli/text.hpp"
#include "seq/fast_reader.hpp"
#include "seq/numbers.hpp"
#include "seq/quality.hpp"
#include "tools/checked_io.hpp"
#include "tools/tool_commands.hpp"

namespace {

using checked_io::reader_failed;

}  // namespace

void qual_convert_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " qual_convert <original_format> <new_format> <input_file>\n"
      << "-- Format --\n"
      << "    S - Sanger or Illumina 1.8+ format [Phred + 33]\n"
      << "    X - Solexa format [Solexa + 64]\n"
      << "    I - Illumina 1.3+ or 1.5+ format [Phred + 64]\n"
      << "-- Params --\n"
      << "    seq       -- Read sequence\n"
      << "    kmer_size -- k-mer size to analyze\n"
      << "Covert the quality format of FASTQ files"
      << "\n";
}

void fastq_trim_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " fastq_trim <min_len> <Phred_score> <FASTQ_file>\n"
      << "    min_len        -- Minimum length of read after trimming\n"
      << "    Phred_score    -- Phred score threshold (reads must be Sanger quals)\n"
      << "    FASTQ_file     -- Pred score (reads must be Sanger quals)\n"
      << "Trim a FASTQ file BWA style, reads trimmed to zero are replaced by a single N"
      << "\n";
}

namespace {

const char* const OUTPUT_LINES =
    "    output_prefix  -- Output will be output_prefix.fq or output_prefix_1.fq,output_prefix_2.fq\n"
    "    first_pair     -- First pair or single-end FASTQ file\n"
    "    second_pair    -- Second pair of FASTQ file [optional]\n";

}  // namespace

void fastq_filter_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME
      << " fastq_filter <phred_score> <percent> <output_prefix> <first_pair> [<second_pair>]\n"
      << "    phred_score    -- Phred score (reads must be Sanger quals)\n"
      << "    percent        -- Percent of bases with the specified phred score\n"
      << OUTPUT_LINES << "For paired-end reads only one end needs to satisfy this criteria"
      << "\n";
}

void fq_len_filter_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " fq_len_filter <min_len> <output_prefix> <first_pair> [<second_pair>]\n"
      << "    min_len        -- Pairs with one end shorter than this will be removed\n"
      << OUTPUT_LINES << "For paired-end reads only one end needs to satisfy this criteria"
      << "\n";
}

void fastq_stats_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " fastq_stats <FASTQ file>\n"
      << "Get stats for a FASTQ file"
      << "\n";
}

namespace {

// Prints the reason and hands status back, so that a command can report and return in one
// statement.
int write_failure(const checked_io::writer& out, int status) {
  std::cerr << out.failure_message() << "\n";
  return status;
}

int read_failure(const fast& reader, int status) {
  std::cerr << checked_io::reader_failure_message(reader) << "\n";
  return status;
}

// Opens a FASTQ input whose record names are copied whole, or says why not.
bool open_input(fast& reader, const std::string& path) {
  reader.trim_names = false;
  if (reader.open_file(path)) return true;
  std::cerr << "Error: cannot open input file: " << path << "\n";
  return false;
}

// Doubles as the validity test for a format letter: null means that the letter is unknown.
const char* format_name(char format) {
  switch (format) {
    case 'S': return "Sanger";
    case 'X': return "Solexa";
    case 'I': return "Illumina 1.3+";
    default: return nullptr;
  }
}

// Re-encodes qual in place; false at the first character that has no value in
// the new encoding (the characters before it are converted, the rest untouched).
// Solexa goes through the Phred value of the Solexa table for either target:
// written as Phred + 33 for Sanger and as Phred + 64 for Illumina 1.3+.
bool convert_quality(char from, char to, std::string& qual) {
  for (char& ch : qual) {
    // Going through unsigned char keeps bytes above 127 from turning negative.
    const int c = static_cast<unsigned char>(ch);
    int v = 0;
    if (from == 'I') {
      // Taking off 64 and adding 33 is the same as subtracting 31: 'h' (104) becomes 'I' (73),
      // Phred 40 in both. The target must be Sanger here, since qual_convert refuses equal formats
      // and Solexa as a target.
      v = c - 31;
    } else if (from == 'S') {
      // The reverse shift, to Phred + 64. '_' (95) becomes 126 and still fits; a higher character
      // would pass '~' and is refused below.
      v = c + 31;
    } else {
      // Solexa scores start at -5, written as character 59, so 59 to 126 map to table indexes 0 to
      // 67. The test must come before the lookup to keep the index within that range.
      if (c - 59 < 0 || c - 59 > 67) return false;
      v = (to == 'S' ? 33 : 64) + qual::solexa2phred32_table[c - 59];
    }
    // Phred + 33 below '!' or any value above '~' is no quality character.
    if (v < 33 || v > 126) return false;
    ch = static_cast<char>(v);
  }
  return true;
}

// Last kept position of a BWA-style 3' trim, -1 when nothing is kept. The scan
// may reach one place before the read (min_len 0): that place has no base and
// is scored as quality 0 without being read.
long long trim_cut(const std::string& qual, long long min_len, int threshold) {
  // Walking from the 3' end, sum grows by threshold minus quality, and cut remembers where it was
  // highest. Qualities 40, 40, 2, 2 with threshold 20 and min_len 0 give sums 18, 36, 16 and -4;
  // the peak at index 2 becomes the cut, so three bases stay.
  const long long n = static_cast<long long>(qual.size());
  long long cut = n - 1, sum = 0, best = 0;
  // Stopping at min_len - 1 keeps at least min_len bases: with 35 the lowest cut is index 34. A
  // read shorter than min_len never enters the loop and stays whole. With min_len 0, qualities 2,
  // 2 and threshold 20 reach 18, 36 and then 56 at index -1, so nothing is kept.
  for (long long i = n - 1; i >= min_len - 1 && i >= -1; --i) {
    const int q = i >= 0 ? static_cast<unsigned char>(qual[static_cast<size_t>(i)]) - 33 : 0;
    sum += threshold - q;
    // The comparison is strict, so a base whose quality equals the threshold adds 0 and does not
    // move the cut.
    if (sum > best) {
      best = sum;
      cut = i;
    }
    // A negative sum means that the good bases outweigh the bad ones seen so far, and the scan
    // ends at the best cut already found.
    if (sum < 0) break;
  }
  return cut;
}

// Output files of a filter: kept and rejected, one pair of files per mate.
struct filter_outputs_t {
  // The index is the mate. A single-end run opens just index 0 of each array.
  checked_io::writer kept[2], rejected[2];
};

enum class filter_kind { quality, length };

struct filter_settings_t {
  filter_kind kind = filter_kind::quality;
  int phred = 0;           // quality filter: minimum Phred value of a good base
  double percent = 0;      // quality filter: minimum share of good bases
  int min_len = 0;         // length filter
  std::string prefix;      // output prefix
  std::vector<std::string> inputs;  // one or two FASTQ files
};

// The share of qual at or above phred as a percentage; -1 on a character below '!'.
double good_base_percent(const std::string& qual, int phred) {
  long long good = 0;
  for (char ch : qual) {
    const int c = static_cast<unsigned char>(ch);
    if (c < 33) return -1;
    if (c - 33 >= phred) ++good;
  }
  // Qualities 40, 40, 2 with phred 20 give 2 of 3, about 66.7. An empty qual divides 0 by 0 and
  // gives NaN, which fails both comparisons in run_filter, so that mate offers no reason to keep
  // the record.
  return static_cast<double>(good) * 100.0 / static_cast<double>(qual.size());
}

// Reads the one or two inputs in step and sends each record or pair to the kept or the rejected
// files. Returns 0 on success, 2 for a damaged or non-FASTQ input, and 1 for the other failures.
// On an early return the writers' destructors still finish the files that were opened.
int run_filter(const filter_settings_t& settings) {
  const bool paired = settings.inputs.size() == 2;
  fast readers[2];
  // The inputs are opened before the outputs, because the ids of the open readers let open_file
  // refuse an output path that is one of them.
  for (size_t m = 0; m < settings.inputs.size(); ++m) {
    if (!readers[m].open_file(settings.inputs[m])) {
      std::cerr << "Error: cannot open: " << settings.inputs[m] << "\n";
      return 1;
    }
  }
  filter_outputs_t outputs;
  const std::string& p = settings.prefix;
  const std::vector<std::pair<checked_io::writer*, std::string>> files =
      paired ? std::vector<std::pair<checked_io::writer*, std::string>>{{&outputs.kept[0], p + "_1.fq"},
                                                                        {&outputs.kept[1], p + "_2.fq"},
                                                                        {&outputs.rejected[0], p + "_reject_1.fq"},
                                                                        {&outputs.rejected[1], p + "_reject_2.fq"}}
             : std::vector<std::pair<checked_io::writer*, std::string>>{{&outputs.kept[0], p + ".fq"},
                                                                        {&outputs.rejected[0], p + "_reject.fq"}};
  for (const auto& [out, path] : files) {
    if (!out->open_file(path, {readers[0].id(), readers[1].id()})) {
      std::cerr << "Error: cannot open: " << path << out->refusal_note() << "\n";
      return 1;
    }
  }
  checked_io::ignore_broken_pipe();
  const size_t mates = settings.inputs.size();
  fast_t rec[2];
  std::string name;
  for (;;) {
    // One record is taken from each input per round, and the end is noted per mate so that unequal
    // files can be told apart from a common end.
    bool ended[2] = {false, false};
    for (size_t m = 0; m < mates; ++m) {
      rec[m] = readers[m].get_next_record();
      if (reader_failed(readers[m])) return read_failure(readers[m], 2);
      ended[m] = readers[m].status == fast::END_OF_INPUT;
    }
    for (size_t m = 0; m < mates; ++m) {
      // A reader at its end has delivered no record, so its is_fastq says nothing and is not
      // tested.
      if (!ended[m] && !rec[m].is_fastq) {
        std::cerr << "Error: Input must be a FASTQ file\n";
        return 2;
      }
    }
    if (paired && ended[0] != ended[1]) {
      std::cerr << "Error: FASTQ files are different length\n";
      return 1;
    }
    // Paired inputs that get here have either both ended or both delivered, so the first flag
    // speaks for both.
    if (ended[0]) break;
    // The two filters combine mates differently: for quality one good mate keeps the pair, for
    // length one short mate rejects it. With min_len 50, lengths 80 and 40 are rejected.
    bool keep = false;
    if (settings.kind == filter_kind::quality) {
      for (size_t m = 0; m < mates; ++m) {
        const double share = good_base_percent(rec[m].qual, settings.phred);
        if (share < 0) {
          std::cerr << "Error invalid quality score: " << rec[m].name << "\n";
          return 1;
        }
        if (share >= settings.percent) keep = true;
      }
    } else {
      keep = true;
      for (size_t m = 0; m < mates; ++m)
        if (static_cast<long long>(rec[m].seq.size()) < settings.min_len) keep = false;
    }
    // Both mates follow the same decision, so record k of the _1 file and record k of the matching
    // _2 file belong to one pair.
    for (size_t m = 0; m < mates; ++m) {
      checked_io::writer& out = keep ? outputs.kept[m] : outputs.rejected[m];
      if (paired) {
        name = rec[m].name;
        name += m == 0 ? "/1" : "/2";
        out.write_fastq(name, rec[m].seq, rec[m].qual);
      } else {
        out.write_fastq(rec[m].name, rec[m].seq, rec[m].qual);
      }
      if (!out.ok()) return write_failure(out, 1);
    }
  }
  // Finishing explicitly is what brings a late write or commit error to light. If one file fails,
  // the ones after it are finished by their destructors.
  for (const auto& [out, path] : files)
    if (!out->finish()) return write_failure(*out, 1);
  return 0;
}

}  // namespace

// Converts to standard output, so all messages, including the format names, go to standard error.
// The settings are checked before the input is opened, and every failure returns 3.
int qual_convert(command_args args) {
  if (args.size() != 3) {
    qual_convert_usage(std::cerr);
    return 3;
  }
  // An argument that is not exactly one character becomes '?', which format_name does not know, so
  // "SX" is refused instead of being read as S.
  const char from = args[0].size() == 1 ? args[0][0] : '?';
  const char to = args[1].size() == 1 ? args[1][0] : '?';
  std::cerr << "Original format: ";
  if (!format_name(from)) {
    std::cerr << "Error: Wrong original format!\n";
    return 3;
  }
  std::cerr << format_name(from) << "\n";
  std::cerr << "New format: ";
  // This must be tested before format_name, which accepts X because it is a valid source format.
  if (to == 'X') {
    std::cerr << "Error: Cannot convert to Solexa format\n";
    return 3;
  }
  if (!format_name(to)) {
    std::cerr << "Error: Wrong new format!\n";
    return 3;
  }
  std::cerr << format_name(to) << "\n";
  if (from == to) {
    std::cerr << "Error: Original and New format are the same\n";
    return 3;
  }
  fast reader;
  if (!open_input(reader, args[2])) return 3;
  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  for (;;) {
    fast_t rec = reader.get_next_record();
    if (reader_failed(reader)) return read_failure(reader, 3);
    if (reader.status == fast::END_OF_INPUT) break;
    if (!rec.is_fastq) {
      std::cerr << "Error: File is not a FASTQ file\n";
      return 3;
    }
    if (!convert_quality(from, to, rec.qual)) {
      // Flushing first sends the good records ahead of the failure message. rec.qual then shows
      // the converted start followed by the original rest, beginning at the offending character.
      out.flush();
      std::cerr << "Error: line " << rec.name << "," << rec.qual << "\n";
      return 3;
    }
    out.write_fastq(rec.name, rec.seq, rec.qual);
    if (!out.ok()) return write_failure(out, 3);
  }
  if (!out.finish()) return write_failure(out, 3);
  return 0;
}

// Writes exactly one record for each input record, so the output stays aligned with a mate file
// trimmed the same way.
int fastq_trim(command_args args) {
  if (args.size() != 3) {
    fastq_trim_usage(std::cerr);
    return 3;
  }
  // Any 32-bit threshold is safe: the trimming sums run in 64 bits, and one
  // of 0 or less turns every read into N.
  int32_t min_len = 0, threshold = 0;
  if (!parse_whole(args[0], min_len) || min_len < 0) {
    std::cerr << "Error: Invalid min_len: " << args[0] << "\n";
    return 3;
  }
  if (!parse_whole(args[1], threshold)) {
    std::cerr << "Error: Invalid Phred score: " << args[1] << "\n";
    return 3;
  }
  fast reader;
  if (!open_input(reader, args[2])) return 3;
  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  for (;;) {
    fast_t rec = reader.get_next_record();
    if (reader_failed(reader)) return read_failure(reader, 2);
    if (reader.status == fast::END_OF_INPUT) break;
    if (!rec.is_fastq) {
      std::cerr << "Error: not FASTQ file: " << args[2] << "\n";
      return 2;
    }
    // trim_cut runs only with a positive threshold and a non-empty quality string; otherwise -1
    // leads to the single N below.
    const long long cut = threshold > 0 && !rec.qual.empty() ? trim_cut(rec.qual, min_len, threshold) : -1;
    if (cut < 0) {
      // The placeholder keeps the record from being empty; '#' is Phred 2 in Sanger encoding.
      out.write_fastq(rec.name, "N", "#");
    } else {
      // cut is the index of the last kept base, so the length is one more: a cut of 2 keeps three
      // bases. Sequence and quality are shortened by the same length.
      const size_t keep = static_cast<size_t>(cut + 1);
      out.write_fastq(rec.name, std::string_view(rec.seq).substr(0, keep),
                      std::string_view(rec.qual).substr(0, keep));
    }
    if (!out.ok()) return write_failure(out, 3);
  }
  if (!out.finish()) return write_failure(out, 3);
  return 0;
}

namespace {

// A filter's integer threshold: text that is not a number is echoed as given, a
// negative value as the unsigned 32-bit number the filters have always printed.
bool parse_threshold(const std::string& text, const char* what, int& value) {
  if (!parse_whole(text, value)) {
    std::cerr << "Error: Invalid " << what << ": " << text << "\n";
    return false;
  }
  // For -1 the message shows 4294967295.
  if (value < 0) {
    std::cerr << "Error: Invalid " << what << ": " << static_cast<uint32_t>(value) << "\n";
    return false;
  }
  return true;
}

}  // namespace

int fastq_filter(command_args args) {
  if (args.size() != 4 && args.size() != 5) {
    fastq_filter_usage(std::cerr);
    return 3;
  }
  filter_settings_t settings;
  settings.kind = filter_kind::quality;
  if (!parse_threshold(args[0], "Phred score", settings.phred)) return 3;
  // The full double range lets a number such as 150 through the parser, so that the range test
  // below reports it as a value and not as bad text.
  constexpr double any = std::numeric_limits<double>::max();
  if (parse_real(args[1], -any, any, settings.percent) != number_check::ok) {
    std::cerr << "Error: Invalid percent: " << args[1] << "\n";
    return 3;
  }
  // Written as a negated range, the test also refuses NaN, for which both comparisons are false.
  if (!(settings.percent >= 0 && settings.percent <= 100)) {
    std::cerr << "Error: Invalid percent: " << settings.percent << "\n";
    return 3;
  }
  settings.prefix = args[2];
  // The argument count was checked above, so one or two paths remain, and run_filter takes two as
  // paired input.
  settings.inputs.assign(args.begin() + 3, args.end());
  return run_filter(settings);
}

int fq_len_filter(command_args args) {
  if (args.size() != 3 && args.size() != 4) {
    fq_len_filter_usage(std::cerr);
    return 3;
  }
  filter_settings_t settings;
  settings.kind = filter_kind::length;
  if (!parse_threshold(args[0], "min_len", settings.min_len)) return 3;
  settings.prefix = args[1];
  settings.inputs.assign(args.begin() + 2, args.end());
  return run_filter(settings);
}

// Prints one line per read length: the length, its count and the cumulative share of reads up to
// that length. Lengths 50, 50, 75 and 100 give counts 2, 1 and 1 with shares of 2, 3 and 4 out of
// 4. There is no FASTQ test, so FASTA records are counted too.
int fastq_stats(command_args args) {
  if (args.size() != 1) {
    fastq_stats_usage(std::cerr);
    return 3;
  }
  fast reader;
  if (!open_input(reader, args[0])) return 3;
  // The ordered map yields lengths in ascending order, which the running total below needs.
  std::map<size_t, unsigned long long> by_length;
  unsigned long long total = 0;
  for (;;) {
    fast_t rec = reader.get_next_record();
    if (reader_failed(reader)) return read_failure(reader, 3);
    if (reader.status == fast::END_OF_INPUT) break;
    ++by_length[rec.seq.size()];
    ++total;
  }
  // Output starts only after the whole input has been read, so a damaged file produces an error
  // and no partial table. An empty input prints no lines and succeeds.
  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  std::ostringstream line;
  unsigned long long so_far = 0;
  for (const auto& [length, count] : by_length) {
    so_far += count;
    // Empties the reused stream; otherwise each write would repeat the earlier lines.
    line.str("");
    line << length << "," << count << ",";
    output_percentage(line, total, so_far);
    line << "\n";
    out.write(line.str());
  }
  // The loop does not test for errors, because the writer remembers the first failure and finish
  // reports it here.
  if (!out.finish()) return write_failure(out, 3);
  return 0;
}
