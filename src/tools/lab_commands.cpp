// all_sw and affine_nw: run the program's aligners on two sequences typed on
// the command line and print penalties, paths and alignments for checking by eye.
#include "tools/lab_commands.hpp"

#include <cctype>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "align/kernels/cigar.hpp"
#include "align/kernels/dp_recurrences.hpp"
#include "align/kernels/single_indel.hpp"
#include "align/kernels/sw_nw.hpp"
#include "cli/program.hpp"
#include "seq/bit_dna.hpp"
#include "seq/numbers.hpp"
#include "tools/tool_commands.hpp"

namespace {

// The matrices grow with the product of the lengths; beyond this many cells a
// lab run would need gigabytes.
constexpr size_t max_cells = size_t{1} << 25;

// One extra row and column stand for the empty prefix of each sequence, so a read of 4 and a
// reference of 8 take 5 * 9 = 45 cells. Both string aligners allocate by the figure that
// sequences_fit tests.
size_t cells_of(const std::string& ref, const std::string& read) {
  return (read.size() + 1) * (ref.size() + 1);
}

// A path holds step codes as raw byte values, not as characters; adding '0' turns code 3 into a
// printable "3".
std::string digits_of(const std::string& path) {
  std::string out;
  for (char c : path) out += static_cast<char>('0' + c);
  return out;
}

// Scores and lengths are small decimal integers; the bound keeps every sum of
// the local aligner inside 32 bits for the largest matrices allowed.
constexpr int max_number = 100000;

bool parse_count(const std::string& text, int& value) {
  int64_t v = 0;
  if (parse_integer(text, 0, max_number, v) != number_check::ok) return false;
  value = static_cast<int>(v);
  return true;
}

struct number_arg {
  const char* name;
  int* value;
};

// Reads the numbers at args[first ...]; writes the one message on failure.
bool parse_numbers(const command_args& args, size_t first, std::initializer_list<number_arg> numbers) {
  // args[i] is not checked against the argument count here: both commands compare args.size()
  // first. On failure the variables after the bad number are still unset, so the caller must leave
  // at once.
  size_t i = first;
  for (const auto& n : numbers) {
    if (!parse_count(args[i], *n.value)) {
      std::cerr << "ERROR: " << n.name << " must be an integer from 0 to " << max_number << ", not \"" << args[i]
                << "\"\n";
      return false;
    }
    ++i;
  }
  return true;
}

// The checks both commands make on the two sequences; false after the message.
bool sequences_fit(const std::string& ref, const std::string& read) {
  if (ref.size() < read.size()) {
    std::cerr << "ERROR: Read length should be less than reference length\n";
    return false;
  }
  // The read is no longer than the reference at this point, so the limit also caps the read at
  // 5791 bases: 5792 * 5792 = 33547264 is just within 2^25 = 33554432. The later casts of lengths
  // to int rely on this check.
  if (cells_of(ref, read) > max_cells) {
    std::cerr << "ERROR: Sequences too long for the lab aligners (more than " << max_cells
              << " matrix cells)\n";
    return false;
  }
  return true;
}

}  // namespace

void all_sw_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME
      << " all_sw <ref_seq> <read_seq> <band> <mat> <mm> <gap> <extend> <m_sw> <mm_sw> <gap_sw> "
         "<extend_sw> <end_len>\n"
      << "    ref_seq     -- Reference sequence\n"
      << "    read_seq    -- Read sequence\n"
      << "    band        -- Maximum gap allowable in either read or reference\n"
      << "                    (Larger gaps may be found, but not guaranteed)\n"
      << "\n"
      << "    mat         -- Match score (Needleman-Wunsch)\n"
      << "    mm          -- Mismatch penalty (Needleman-Wunsch)\n"
      << "    gap         -- Gap open penalty (Needleman-Wunsch)\n"
      << "    extend      -- Gap extension penalty (Needleman-Wunsch)\n"
      << "\n"
      << "    m_sw        -- Match score (Smith-Waterman)\n"
      << "    mm_sw       -- Mismatch penalty (Smith-Waterman)\n"
      << "    gap_sw      -- Gap penalty (Smith-Waterman)\n"
      << "    extend_sw   -- Gap extension penalty (Smith-Waterman)\n"
      << "\n"
      << "    end_len     -- Penalize extensions on the end (this far) like mismatches\n"
      << "Run both Smith-Waterman (Local), Needleman-Wunsch (global) alignments\n"
      << "and ungapped alignment to evaluate penalty scores.\n";
}

void affine_nw_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " affine_nw <ref_seq> <read_seq> <band> <mat> <mm> <gap> <extend> <end_len>\n"
      << "    ref_seq     -- Reference sequence\n"
      << "    read_seq    -- Read sequence\n"
      << "    band        -- Maximum gap allowable in either read or reference\n"
      << "                    (Larger gaps may be found, but not guaranteed)\n"
      << "\n"
      << "    mat         -- Match score\n"
      << "    mm          -- Mismatch penalty\n"
      << "    gap         -- Gap open penalty\n"
      << "    extend      -- Gap extension penalty\n"
      << "    end_len     -- Penalize extensions on the end (this far) like mismatches\n"
      << "Affine gap penalty Needleman-Wunsch, same algorithm used internally\n";
}

int mu_affine(std::string& path, const std::string& ref, const std::string& read, bool fixed_start,
              bool fixed_end, int band, int match, int mismatch, int open, int extend, unsigned int limit,
              int end_len) {
  // Cleared before the allocation, so that a failure hands back an empty path together with -1;
  // print_SW_path2 then prints three blank lines.
  path.clear();
  std::unique_ptr<dp::nw_cell[]> cells(new (std::nothrow) dp::nw_cell[cells_of(ref, read)]);
  if (!cells) return -1;
  const dp::scores s{match, mismatch, open, extend};
  const int n = static_cast<int>(read.size()), M = static_cast<int>(ref.size());
  return dp::nw_align(
      cells.get(), n, M, M, s, band, fixed_start, fixed_end, limit, end_len,
      [&](int r, int c) { return read[static_cast<size_t>(r)] == ref[static_cast<size_t>(c)]; }, path);
}

int mu_affine_sw(std::string& path, unsigned int& ref_skip, unsigned int& read_skip, const std::string& ref,
                 const std::string& read, int band, int match, int mismatch, int gap, int extend) {
  path.clear();
  const size_t cells = cells_of(ref, read);
  std::unique_ptr<dp::sw_cell[]> matrix(new (std::nothrow) dp::sw_cell[cells]);
  std::unique_ptr<uint8_t[]> dirs(new (std::nothrow) uint8_t[cells]);
  // The nothrow allocations give null instead of an exception. This return leaves ref_skip and
  // read_skip as the caller set them, so a caller that reads them afterwards has to initialize
  // them.
  if (!matrix || !dirs) return 0;
  const dp::scores s{match, mismatch, gap, extend};
  const int n = static_cast<int>(read.size()), M = static_cast<int>(ref.size());
  auto same = [&](int r, int c) {
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char for plain char input.
    return std::toupper(static_cast<unsigned char>(read[static_cast<size_t>(r)])) ==
           std::toupper(static_cast<unsigned char>(ref[static_cast<size_t>(c)]));
  };
  const dp::sw_result res = dp::sw_align<true>(matrix.get(), dirs.get(), n, M, M, s, band, same, path);
  ref_skip = static_cast<unsigned int>(res.stop_col);
  read_skip = static_cast<unsigned int>(res.stop_row);
  return res.score;
}

// Path codes run from the end of the alignment to its start, so both strings are walked from their
// last character and the lines are reversed when printed. Code 1 takes a read character alone,
// code 2 a reference character alone, the others one of each. For ref ACGT, read AGT and codes 0,
// 0, 2, 0 the lines grow as TGCA and TG-A and come out as ACGT over A-GT.
void print_SW_path2(std::ostream& out, const std::string& path, const std::string& ref, const std::string& read) {
  std::string marks, ref_line, read_line;
  long i = static_cast<long>(ref.size()) - 1, j = static_cast<long>(read.size()) - 1;
  for (char code : path) {
    if (i < 0 && j < 0) break;
    const bool takes_ref = code != 1, takes_read = code != 2;
    // A path asking for a character from a string that is used up ends the printout here, before
    // the index could be used at -1.
    if ((takes_ref && i < 0) || (takes_read && j < 0)) break;
    marks += code == 3 ? '*' : ' ';
    ref_line += takes_ref ? ref[static_cast<size_t>(i--)] : '-';
    read_line += takes_read ? read[static_cast<size_t>(j--)] : '-';
  }
  out << std::string(marks.rbegin(), marks.rend()) << '\n'
      << std::string(ref_line.rbegin(), ref_line.rend()) << '\n'
      << std::string(read_line.rbegin(), read_line.rend()) << '\n';
}

void print_local_path(std::ostream& out, const std::string& path, int ref_skip, int read_skip,
                      const std::string& ref, const std::string& read) {
  std::string ref_line, read_line;
  const size_t rs = static_cast<size_t>(ref_skip), qs = static_cast<size_t>(read_skip);
  // The shorter prefix is padded on the left so that both end in the same column and the aligned
  // bases stand under each other. With ref_skip 5 and read_skip 2 the read line starts with 3
  // spaces and then its first 2 characters.
  if (read_skip < ref_skip) {
    ref_line = ref.substr(0, rs);
    read_line = std::string(rs - qs, ' ') + read.substr(0, qs);
  } else if (ref_skip < read_skip) {
    read_line = read.substr(0, qs);
    ref_line = std::string(qs - rs, ' ') + ref.substr(0, rs);
  } else if (ref_skip > 0) {
    ref_line = ref.substr(0, rs);
    read_line = read.substr(0, qs);
  }
  if (ref_skip > 0 || read_skip > 0) {
    ref_line += '|';
    read_line += '|';
  }
  size_t i = rs, j = qs;
  // The path is stored last step first; going through it backwards lets i and j climb from the
  // skipped counts.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const bool takes_ref = *it != 1, takes_read = *it != 2;
    if ((takes_ref && i >= ref.size()) || (takes_read && j >= read.size())) break;
    ref_line += takes_ref ? ref[i++] : '-';
    read_line += takes_read ? read[j++] : '-';
  }
  // Both lines get the divider even if just one sequence has characters left: ref TTACGT, read
  // ACG, ref_skip 2 and three codes 0 end as TT|ACG|T over |ACG|, the latter indented by 2.
  // std::min keeps substr from throwing when a skip count exceeds the length.
  if (i < ref.size() || j < read.size()) {
    ref_line += '|' + ref.substr(std::min(i, ref.size()));
    read_line += '|' + read.substr(std::min(j, read.size()));
  }
  out << ref_line << '\n' << read_line << '\n';
}

// Runs the aligners in turn on one pair of sequences. They share path, so each result has to be
// printed before the next call overwrites it.
int all_sw(command_args args) {
  if (args.size() != 12) {
    all_sw_usage(std::cerr);
    return 3;
  }
  const std::string& ref = args[0];
  const std::string& read = args[1];
  int band, mat, mm, gap, extend, m_sw, mm_sw, gap_sw, extend_sw, end_len;
  if (!parse_numbers(args, 2,
                     {{"band", &band}, {"mat", &mat}, {"mm", &mm}, {"gap", &gap}, {"extend", &extend},
                      {"m_sw", &m_sw}, {"mm_sw", &mm_sw}, {"gap_sw", &gap_sw}, {"extend_sw", &extend_sw},
                      {"end_len", &end_len}}))
    return 3;
  if (!sequences_fit(ref, read)) return 3;
  report_broken_pipe();
  // The cost of a read with a mismatch at every position, since one mismatch costs mat + mm: with
  // mat 1, mm 3 and 20 read bases the limit is 80. At the largest accepted values, 200000 * 5791 =
  // 1158200000, the product still fits 32 bits.
  const unsigned int limit = static_cast<unsigned int>(mat + mm) * static_cast<unsigned int>(read.size());

  std::string path;
  std::cout << "Non-affine, ends-free (on reference) Needleman-Wunsch\n";
  int penalty = mu_affine(path, ref, read, false, false, band, mat, mm, 2 * gap, gap, limit, end_len);
  std::cout << "Penalty = " << penalty << '\n';
  print_SW_path2(std::cout, path, ref, read);

  std::cout << "Affine, ends-free (on reference) Needleman-Wunsch\n";
  // mu_affine charges its open value for the first gap base in full, so one extension is added to
  // gap. With gap 5 and extend 1, a deletion of 3 bases inside the read costs 6 + 1 + 1 = 8, which
  // is gap + 3 * extend.
  penalty = mu_affine(path, ref, read, false, false, band, mat, mm, gap + extend, extend, limit, end_len);
  std::cout << "Penalty = " << penalty << '\n';
  std::cout << "Path: " << digits_of(path) << '\n';
  print_SW_path2(std::cout, path, ref, read);

  unsigned char mm_table[256];
  build_mm_table(mm_table);
  MT_random rng(0);
  const bit_DNA_t read_bits(read, rng, mm_table);
  const bit_DNA_t genome(ref, rng, mm_table);
  sw_nw aligner;
  aligner.nw_match = mat;
  aligner.nw_mismatch = mm;
  aligner.nw_open = gap + extend;
  aligner.nw_extend = extend;
  aligner.sw_match = m_sw;
  aligner.sw_mismatch = mm_sw;
  // No extend_sw is added here, unlike nw_open above: mu_affine_sw below takes the same gap_sw as
  // the full price of the first gap base, and both are given equal numbers.
  aligner.sw_open = gap_sw;
  aligner.sw_extend = extend_sw;
  // nw_path needs the matrices this call prepares, so release() has to wait until after it. On
  // failure the two results above are already on standard output, and the status is 1, not the 3
  // of bad arguments.
  if (aligner.setup_read_reference(read_bits, read_bits, static_cast<int>(ref.size()), band) != 0) {
    std::cerr << "ERROR: Not enough memory for the alignment matrices\n";
    return 1;
  }
  std::cout << "Broken Affine, ends-free (on reference) Needleman-Wunsch\n";
  unsigned int start = 1;
  penalty = aligner.nw_path(path, genome, start, 0, false, false, 0x10000, end_len);
  std::cout << "Penalty = " << penalty << '\n';
  std::cout << "Path: " << digits_of(path) << '\n';
  aligner.release();

  std::cout << "Affine, Smith-Waterman\n";
  // Start at 0 because mu_affine_sw leaves them alone when it cannot allocate; print_local_path
  // then shows both sequences whole, each behind a divider.
  unsigned int ref_skip = 0, read_skip = 0;
  const int score = mu_affine_sw(path, ref_skip, read_skip, ref, read, band, m_sw, mm_sw, gap_sw, extend_sw);
  std::cout << "Score = " << score << '\n';
  mm_gap_t counts;
  const std::string cigar =
      path2cigar_local(path, static_cast<int>(read_skip), static_cast<int>(read.size()), counts, true);
  std::cout << "Cigar: " << cigar << '\n';
  std::cout << "Mismatch:   " << counts.mismatches << '\n';
  std::cout << "Gap open:   " << counts.gap_opens << '\n';
  std::cout << "Gap extend: " << counts.gap_exts << '\n';
  print_local_path(std::cout, path, static_cast<int>(ref_skip), static_cast<int>(read_skip), ref, read);

  if (read.size() < ref.size()) {
    std::cout << "Mismatch only alignment\n";
    std::cerr << "Start alignment\n";
    unsigned int best = static_cast<unsigned int>(read.size());
    unsigned long long best_start = 1;
    const unsigned long long last_start = ref.size() - read.size();
    for (unsigned long long j = 1; j <= last_start; ++j) {
      const unsigned int count = genome.compare_mm(read_bits, j, 1, best);
      // A tie moves best_start on, so the last of the equally good starts tried is shown: counts
      // 2, 1, 3, 1 at starts 1 to 4 end with best 1 at start 4. OUTSIDE_GENOME is a marker, not a
      // count, and has to be ruled out before the comparison.
      if (count != bit_DNA_t::OUTSIDE_GENOME && count <= best) {
        best = count;
        best_start = j;
      }
    }
    std::cout << "Mismatch: " << best << '\n';
    std::cout << ref << '\n';
    std::cout << std::string(best_start - 1, ' ') << read << '\n';
  }
  return finish_stdout(0);
}

int affine_nw(command_args args) {
  if (args.size() != 8) {
    affine_nw_usage(std::cerr);
    return 3;
  }
  const std::string& ref = args[0];
  const std::string& read = args[1];
  int band, mat, mm, gap, extend, end_len;
  if (!parse_numbers(args, 2,
                     {{"band", &band}, {"mat", &mat}, {"mm", &mm}, {"gap", &gap}, {"extend", &extend},
                      {"end_len", &end_len}}))
    return 3;
  if (!sequences_fit(ref, read)) return 3;
  report_broken_pipe();
  // The first gap base pays the opening and one extension, as in the affine run of all_sw. The
  // same sum goes to mu_affine and to ordered_align.
  const int open = gap + extend;
  const unsigned int limit = static_cast<unsigned int>(read.size()) * static_cast<unsigned int>(mm + mat);

  struct anchor_run {
    const char* title;
    bool fixed_start, fixed_end;
  };
  const anchor_run runs[] = {
      {"No Anchor", false, false},
      {"Left Anchor", true, false},
      {"Right Anchor", false, true},
      {"Both Anchor", true, true},
  };
  std::string path;
  for (const auto& run : runs) {
    std::cout << run.title << '\n';
    const int score = mu_affine(path, ref, read, run.fixed_start, run.fixed_end, band, mat, mm, open, extend,
                                limit, end_len);
    std::cout << "Score = " << score << '\n';
    print_SW_path2(std::cout, path, ref, read);
  }

  unsigned char mm_table[256];
  build_mm_table(mm_table);
  MT_random rng(0);
  const bit_DNA_t read_bits(read, rng, mm_table);
  const bit_DNA_t genome(ref, rng, mm_table);
  std::cerr << "line_bit.size()" << read.size() << "\n";
  std::cerr << "genome.size()" << ref.size() << "\n";
  // The right part is placed to end past the reference: those positions count
  // as mismatches and are never read.
  for (unsigned int s = 4; s <= 7; ++s) {
    // Both ends move together, so right_end - s stays ref.size() - 3: for a reference of 20 bases
    // s = 4 gives 21 and s = 7 gives 24.
    const unsigned int right_end = static_cast<unsigned int>(ref.size()) + (s - 3);
    std::cerr << "start_pos:  " << s << "\n";
    std::cerr << "end_pos:  " << right_end << "\n";
    std::string cigar;
    mm_gap_t counts;
    const int diff = ordered_align(read_bits, genome, s, right_end, -2, cigar, counts, 500, mat, mm, open, extend);
    std::cerr << "diff:       " << diff << "\n";
    std::cerr << "cigar:      " << cigar << "\n";
  }
  return finish_stdout(0);
}
