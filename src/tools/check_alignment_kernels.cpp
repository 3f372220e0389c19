/*
 * Judges the alignments of one read or one read pair at a time against the position that a
 * simulated read's name carries. A kernel parses that name from the first line of the group, walks
 * the lines to settle whether the read is mapped, unique, confident and correct, then updates the
 * shared counters, writes wrong reads to the outputs and empties the group. When a position map is
 * in use, a reference absent from it ends the kernel early, and the result says so. The kernels
 * read an unparsable number as 0, so a separate check exists to name such a column. The summary
 * printer turns the counters into percentages.
 */
#include <algorithm>

#include "cli/text.hpp"
#include "seq/numbers.hpp"
#include "tools/check_alignment.hpp"

namespace {

// A field of a checked line, or a number in a read name; a name part that is
// no number carries no truth, so it reads as 0.
long long number(const std::string& text) {
  int64_t value = 0;
  return parse_whole(text, value) ? value : 0;
}

// |a - b| <= w without overflow for any two positions a SAM line can hold.
bool within(long long a, long long b, long long w) {
  // Cast to unsigned, a negative w would become huge and accept almost any distance.
  if (w < 0) return false;
  // The larger value comes first, so the unsigned difference is the true distance: 5 and -3 give
  // 8.
  const unsigned long long distance = a > b ? static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b)
                                            : static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a);
  return distance <= static_cast<unsigned long long>(w);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The truth that a simulated read's name carries, "n;chrom:pos;..." parts.
struct name_truth_t {
  size_t parts = 0;    // number of ";"-separated parts
  std::string chrom;   // text of part 2 before its first ":"
  long long pos = 0;   // number after that ":", 0 for "*" or none
  long long pos2 = 0;  // pairs: part 3, the mate's position
};

// "7;chr2:1500;1720" gives 3 parts, chrom chr2, pos 1500 and pos2 1720. A pos left at 0 stands for
// no usable truth, and both kernels require it to be above 0 before they compare.
name_truth_t parse_name(const std::string& name) {
  name_truth_t truth;
  const auto parts = split(name, ';');
  truth.parts = parts.size();
  if (parts.size() >= 2) {
    const size_t colon = parts[1].find(':');
    // Without a colon the length is npos, so the whole part becomes chrom and pos stays 0.
    truth.chrom = parts[1].substr(0, colon);
    if (truth.chrom != "*" && colon != std::string::npos) truth.pos = number(parts[1].substr(colon + 1));
  }
  if (parts.size() >= 3 && truth.chrom != "*") truth.pos2 = number(parts[2]);
  return truth;
}

// Each line needs at least 11 fields, because SEQ and QUAL are read by index. A group of several
// lines yields one FASTQ record per line, all under the same read name.
void write_wrong(const sam_group_t& group, check_outputs_t& outputs) {
  for (const auto& line : group) {
    for (const auto& field : line) outputs.wrong_sam << field << '\t';
    outputs.wrong_sam << '\n';
    outputs.wrong_fq << '@' << line[0] << '\n' << line[9] << "\n+\n" << line[10] << '\n';
  }
}

// MAPQ and the error tags of a read's first line, for the .err table.
void write_err_line(const sam_line_t& line, bool correct, std::ostream& err) {
  std::string h1 = "0";
  // Columns XM, XO, XG, XD, XL, XR.
  const char* const TAGS[] = {"XM:", "XO:", "XG:", "XD:", "XL:", "XR:"};
  std::string values[6] = {"0", "0", "0", "0", "0", "0"};
  for (size_t i = 11; i < line.size(); ++i) {
    const std::string& field = line[i];
    if (starts_with(field, "H1:i:") || starts_with(field, "X1:i:")) h1 = field.substr(5);
    // Just the tag name is compared, so the type letter may vary. The value starts after five
    // characters: XM:i:3 stores 3. An absent tag keeps 0, and a repeated one keeps its last value.
    for (int t = 0; t < 6; ++t)
      if (starts_with(field, TAGS[t])) values[t] = field.size() > 5 ? field.substr(5) : "";
  }
  err << (correct ? "0\t" : "1\t") << line[4] << '\t' << h1;
  for (const auto& value : values) err << '\t' << value;
  err << '\n';
}

// Keeps the counters nested: a read counts as correct only if it is mapped, and each unique count
// rises together with its wider total. The subtractions in print_check_summary depend on this.
void count_group(bool mapped, bool correct, bool unique, bool mapq_ok, check_counts_t& counts) {
  if (!mapped) return;
  ++counts.mapped;
  if (unique) ++counts.unique_mapped;
  if (unique && mapq_ok) ++counts.mapq_mapped;
  if (!correct) return;
  ++counts.correct;
  if (unique) ++counts.unique_correct;
  if (unique && mapq_ok) ++counts.mapq_correct;
}

// settings.map must not be null, which both kernels test first. The returned pointer refers into
// the map itself; when it is null, result already holds the failure and the missing name.
const position_runs_t* list_for(const check_settings_t& settings, const std::string& rname, kernel_result_t& result) {
  const auto it = settings.map->find(rname);
  if (it != settings.map->end()) return &it->second;
  result.ok = false;
  result.missing_reference = rname;
  return nullptr;
}

struct sam_number_field {
  size_t index;
  const char* name;
  int64_t min, max;
};
// Indexes count from 0, so FLAG, the second SAM column, has index 1. These are the columns that
// the kernels pass to number().
const sam_number_field SAM_NUMBER_FIELDS[] = {
    {1, "FLAG", 0, 65535},        {3, "POS", 0, 2147483647},           {4, "MAPQ", 0, 255},
    {7, "PNEXT", 0, 2147483647}, {8, "TLEN", -2147483647, 2147483647},
};

}  // namespace

// Returns the complaint about the first bad field in table order, or an empty string when all
// pass. A FLAG of 70000 exceeds 65535 and is refused; a column past the end of the line is
// reported as empty text.
std::string check_sam_numbers(const sam_line_t& line) {
  for (const auto& f : SAM_NUMBER_FIELDS) {
    int64_t value = 0;
    if (f.index < line.size() && parse_integer(line[f.index], f.min, f.max, value) == number_check::ok) continue;
    const std::string text = f.index < line.size() ? line[f.index] : "";
    return std::string(f.name) + " \"" + text + "\" is not a whole number " + range_text(f.min, f.max);
  }
  return "";
}

// Entry p of v, counted from 1, holds the position to compare with t. Neighbours of p count too,
// but each step away uses up one unit of tolerance, so step plus distance may not exceed w. With w
// = 5, p = 100 and t = 200, entry 102 holding 203 passes: two steps leave a tolerance of 3. A p
// outside the list is never near.
bool near_truth(const position_runs_t& v, long long p, long long t, long long w) {
  const long long n = static_cast<long long>(v.size());
  if (p < 1 || p > n || w < 0) return false;
  auto close = [&](long long i, long long tolerance) { return within(v[static_cast<size_t>(i - 1)], t, tolerance); };
  if (close(p, w)) return true;
  // More than n steps cannot reach an entry, so a huge w costs at most n rounds.
  const long long reach = std::min(w, n);
  for (long long k = 1; k <= reach; ++k) {
    if (p + k <= n && close(p + k, w - k)) return true;
    if (p - k >= 1 && close(p - k, w - k)) return true;
  }
  return false;
}

kernel_result_t check_single_kernel(sam_group_t& group, const check_settings_t& settings, check_outputs_t& outputs,
                                    check_counts_t& counts, uint64_t& group_alignments) {
  kernel_result_t result;
  group_alignments = 0;
  // An empty SAM file leaves an empty last group: it counts nothing.
  if (group.empty()) return result;
  const name_truth_t truth = parse_name(group[0][0]);
  bool mapped = false, multi_tag = false, mapq_ok = false, correct = false;
  for (const auto& line : group) {
    const long long flag = number(line[1]), pos = number(line[3]), mapq = number(line[4]);
    const std::string& rname = line[2];
    for (size_t i = 11; i < line.size(); ++i) {
      // The first X0 or H0 tag settles the matter: a value other than 1 marks the read as
      // multi-mapped even when it has a single line.
      if (starts_with(line[i], "X0:i:") || starts_with(line[i], "H0:i:")) {
        if (line[i].substr(5) != "1") multi_tag = true;
        break;
      }
    }
    if (!starts_with(rname, "*")) mapped = true;
    if (truth.parts < 2) {
      // Real data: any aligned line is taken as right.
      if (!(flag & 4)) correct = true;
    } else if (truth.pos > 0 && rname == truth.chrom) {
      if (!settings.map) {
        if (within(pos, truth.pos, settings.wiggle)) correct = true;
      } else {
        const position_runs_t* v = list_for(settings, rname, result);
        if (!v) {
          group.clear();
          return result;
        }
        correct = near_truth(*v, pos, truth.pos, settings.wiggle);
      }
    }
    ++group_alignments;
    // One line with enough MAPQ is sufficient here, whereas in check_pair_kernel one low line is
    // enough to fail the pair.
    if (mapq >= settings.min_mapq) mapq_ok = true;
  }
  const bool multi = group_alignments >= 2 || multi_tag;
  if (mapped && !multi) {
    // A read that is not multi has exactly one line, so group[0] is the alignment that was judged.
    write_err_line(group[0], correct, outputs.err);
    if (!correct) write_wrong(group, outputs);
  }
  count_group(mapped, correct, !multi, mapq_ok, counts);
  group.clear();
  return result;
}

kernel_result_t check_pair_kernel(sam_group_t& group, const check_settings_t& settings, check_outputs_t& outputs,
                                  check_counts_t& counts, uint64_t& group_alignments) {
  kernel_result_t result;
  group_alignments = 0;
  if (group.empty()) return result;
  const name_truth_t name = parse_name(group[0][0]);
  const bool real_data = name.parts < 3;          // no truth in the name
  const bool has_truth = !real_data && name.chrom != "*";
  const long long pos1 = name.pos, pos2 = name.pos2;

  long long len1 = 0, len2 = 0;
  bool seen1 = false, seen2 = false;
  for (const auto& line : group) {
    const long long flag = number(line[1]);
    if (!seen1 && (flag & 64)) {
      len1 = static_cast<long long>(line[9].size());
      seen1 = true;
    }
    if (!seen2 && (flag & 128)) {
      len2 = static_cast<long long>(line[9].size());
      seen2 = true;
    }
    if (seen1 && seen2) break;
  }
  bool mapped = len1 >= settings.min_len || len2 >= settings.min_len;
  bool mapq_ok = true, correct = false;
  for (const auto& line : group) {
    // Once a line rules the pair out, later lines no longer affect mapq_ok or group_alignments.
    if (!mapped) break;
    const long long flag = number(line[1]);
    if (number(line[4]) < settings.min_mapq) mapq_ok = false;
    if (starts_with(line[5], "*")) mapped = false;
    if (real_data) {
      const long long tlen = number(line[8]);
      // A negative TLEN passes, since SAM gives the rightmost segment of a template the minus
      // sign.
      if (tlen == 0 || tlen > 500) mapped = false;
    }
    // Both mates go through the tests above, but only first-mate lines go on, so a pair is counted
    // once per placement. PNEXT on that line supplies the other end.
    if (!(flag & 64)) continue;
    const std::string& rname = line[2];
    const std::string& rnext = line[6] == "=" ? rname : line[6];
    const long long pos = number(line[3]), pnext = number(line[7]);
    if (has_truth && rname == name.chrom && rnext == name.chrom && pos1 > 0) {
      const bool forward = !(flag & 16);
      const long long w = settings.wiggle;
      if (!settings.map) {
        if (within(pos, pos1, w) || (forward && within(pos, pos1, w) && within(pnext, pos2, w)) ||
            (!forward && within(pos, pos2, w) && within(pnext, pos1, w)))
          correct = true;
      } else {
        const position_runs_t* v = list_for(settings, rname, result);
        if (!v) {
          group.clear();
          return result;
        }
        // With pos1 1000 and pos2 1300, a forward first mate should lie near 1000 with its mate
        // near 1300, and a reverse one near 1300 with its mate near 1000.
        if ((forward && near_truth(*v, pos, pos1, w) && near_truth(*v, pnext, pos2, w)) ||
            (!forward && near_truth(*v, pos, pos2, w) && near_truth(*v, pnext, pos1, w)))
          correct = true;
      }
    }
    ++group_alignments;
  }
  count_group(mapped, correct, group_alignments < 2, mapq_ok, counts);
  // A simulated pair is written when it is not correct, even if unmapped; a real pair has no truth
  // and is written when it fails the mapping tests.
  if (mapq_ok && ((has_truth && !correct) || (real_data && !mapped))) write_wrong(group, outputs);
  group.clear();
  return result;
}

void print_check_summary(std::ostream& out, uint64_t n, long long min_mapq, const check_counts_t& counts) {
  auto line = [&](const std::string& text, uint64_t count, uint64_t base) {
    out << text << count << ' ';
    output_percentage(out, base, count);
    out << '\n';
  };
  const uint64_t multi_mapped = counts.mapped - counts.unique_mapped;
  const uint64_t multi_correct = counts.correct - counts.unique_correct;
  const std::string q = std::to_string(min_mapq);
  out << "Total reads:          " << n << '\n';
  line("Total reads mapped:   ", counts.mapped, n);
  line("Total reads correct:  ", counts.correct, counts.mapped);
  line("Total unique mapped:  ", counts.unique_mapped, n);
  line("Total unique correct: ", counts.unique_correct, counts.unique_mapped);
  line("Total mapq>=" + q + " mapped:  ", counts.mapq_mapped, n);
  line("Total mapq>=" + q + " correct: ", counts.mapq_correct, counts.mapq_mapped);
  line("Total multi mapped:   ", multi_mapped, n);
  line("Total multi correct:  ", multi_correct, multi_mapped);
  out << "Total alignments:     " << counts.alignments << '\n';
}
