/*
 * Turns a raw record, or a pair, into search input by editing the strings in place. take_in_read
 * drives it: it resets the state, swaps the records in, runs prepare_mate on each mate and only
 * then derives the opposite strands, lengths and allowances, so these describe the edited read.
 * Failure travels up as status 2 with a message, and only quality conversion raises it.
 */
#include "align/intake.hpp"

#include <algorithm>
#include <utility>

#include "align/search_state.hpp"
#include "seq/quality.hpp"
#include "seq/reverse_complement.hpp"

void cut_barcode(fast_t& read, int barcode_len, std::string& barcode) {
  barcode.clear();
  const size_t b = static_cast<size_t>(barcode_len);
  if (read.seq.size() <= b) return;
  barcode.assign(read.seq, 0, b);
  read.seq.erase(0, b);
  if (read.is_fastq && read.qual.size() > b) read.qual.erase(0, b);
}

int convert_quality(fast_t& read, int qual_format, std::string& message) {
  if (qual_format == 0 || !read.is_fastq) return 0;
  if (qual_format == 1 || qual_format == 2) {
    // Characters are rewritten in place, so a failure midway leaves the earlier ones converted.
    // '@' (64) becomes '!' (33), the lowest Phred+33 character.
    for (char& c : read.qual) {
      const int v = static_cast<signed char>(c);
      if (v < 64) {
        message =
            "ERROR: Quality format specification error: negative quality score\n"
            "Please check the quality format specified!\n" +
            read.name + "\n";
        return 2;
      }
      c = static_cast<char>(v - 31);
    }
    return 0;
  }
  if (qual_format == 3) {
    // The loop overwrites the string as it goes; this copy lets the message show the qualities as
    // they came in.
    const std::string original = read.qual;
    for (char& c : read.qual) {
      const int i = static_cast<signed char>(c) - 59;
      // Also the bounds check for the table index: 0 to 67 stands for scores -5 to 62.
      if (i < 0 || i > 67) {
        message =
            "ERROR: Solexa quality score out of range, should be between -5 and 62 (inclusive)\n"
            "Please check the quality format specified!\n" +
            original + "\n";
        return 2;
      }
      c = static_cast<char>(33 + qual::solexa2phred32_table[i]);
    }
    return 0;
  }
  message = "ERROR: unknown quality format\n";
  return 2;
}

void trim_read(fast_t& read, int trim_qual, int min_len) {
  if (!read.is_fastq) return;
  const int n = static_cast<int>(read.qual.size());
  // A limit of 0 would otherwise cut every read to nothing, leaving records
  // without bases; no base lies below Phred 0, so nothing is trimmed.
  if (trim_qual <= 0 || n == 0) return;
  // The scan never goes below this index, so at least max(min_len, 1) bases stay; a read already
  // shorter than min_len skips the loop and keeps its length.
  const int stop = std::max(min_len - 1, 0);
  int sum = 0, best = 0, j = n - 1;
  for (int l = n - 1; l >= stop; --l) {
    sum += (trim_qual + 33) - static_cast<signed char>(read.qual[l]);
    if (sum < 0) break;
    // The peak base itself is kept. With limit 20 and Phred 30, 10, 5, the sum from the end runs
    // 15, 25, 15; it peaks at index 1, so two bases remain.
    if (sum > best) {
      best = sum;
      j = l;
    }
  }
  const size_t kept = static_cast<size_t>(j + 1);
  if (kept < static_cast<size_t>(n)) {
    // The min stops resize from padding a sequence shorter than its quality string with null
    // characters.
    read.seq.resize(std::min(kept, read.seq.size()));
    read.qual.resize(kept);
  }
}

namespace {

// At most 2 of the 15 primer bases differ at offset o.
bool primer_at(const std::string& seq, size_t o) {
  static const char primer[] = "GTTGGGTGTGTTTGG";
  if (o + 15 > seq.size()) return false;
  int diff = 0;
  for (size_t i = 0; i < 15; ++i) diff += seq[o + i] != primer[i];
  return diff <= 2;
}

}  // namespace

int trim_phase_seq_primer(const std::string& seq) {
  const int len = static_cast<int>(seq.size());
  if (len < 33) return -1;
  int f = -1;
  // The lowest matching offset wins, even if a later one has fewer differences.
  for (int o = 0; o < 4 && f < 0; ++o)
    if (primer_at(seq, static_cast<size_t>(o))) f = o;
  if (f < 0) return -1;
  int cut = f + 31;
  if (len - 31 - f > 33) {
    for (int j = 0; j < 4; ++j) {
      if (primer_at(seq, static_cast<size_t>(31 + f + j))) {
        cut = 93 + 2 * f + j;
        break;
      }
    }
  }
  // Leaves at least one base: with 33 bases and the primer at offset 3, the cut of 34 becomes 32.
  return std::min(cut, len - 1);
}

// The order matters: the barcode goes first, so its qualities are not checked when cut with it,
// and trimming relies on the Phred+33 values that conversion yields. The primer is sought in what
// trimming leaves.
int prepare_mate(const pike_params_t* params, fast_t& read, std::string& barcode, std::string& message) {
  if (params->barcode_len > 0) cut_barcode(read, params->barcode_len, barcode);
  if (const int status = convert_quality(read, params->qual_format, message)) return status;
  if (params->trim) trim_read(read, params->trim_qual, params->min_len);
  if (params->phase_seq_trim) {
    const int p = trim_phase_seq_primer(read.seq);
    if (p >= 0) {
      read.seq.erase(0, static_cast<size_t>(p));
      if (read.is_fastq) read.qual.erase(0, std::min(static_cast<size_t>(p), read.qual.size()));
    }
  }
  return 0;
}

void reverse_copy(const fast_t& read, fast_t& rc) {
  rc.name = read.name;
  rc.is_fastq = read.is_fastq;
  reverse_complement_into(read.seq, rc.seq);
  reverse_into(read.qual, rc.qual);
}

int take_in_read(search_state_t& st, fast_t& mate1, fast_t* mate2, std::string& message) {
  const pike_params_t* params = st.params;
  st.begin_read();
  // prepare_mate leaves the barcode untouched when no barcode length is set, so the previous
  // read's text must go here.
  st.barcode[0].clear();
  st.barcode[1].clear();
  const int mates = mate2 ? 2 : 1;
  std::swap(st.reads[0][0], mate1);
  if (mate2) std::swap(st.reads[1][1], *mate2);
  // Mate 1 sits at strand 0, mate 2 at strand 1: each in input orientation.
  for (int m = 0; m < mates; ++m)
    if (const int status = prepare_mate(params, st.reads[m][m], st.barcode[m], message)) return status;
  reverse_copy(st.reads[0][0], st.reads[0][1]);
  st.read_len[0] = static_cast<int>(st.reads[0][0].seq.size());
  if (mates == 2) {
    reverse_copy(st.reads[1][1], st.reads[1][0]);
    st.read_len[1] = static_cast<int>(st.reads[1][1].seq.size());
  }
  st.pen.set_length(st.read_len[0], st.read_len[1]);
  return 0;
}
