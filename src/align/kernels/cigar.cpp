#include "align/kernels/cigar.hpp"

#include <iostream>
#include <vector>

namespace {

// One CIGAR operation while it is being built; mismatches are kept per run so
// that a short end run folded into an insertion can give its mismatches back.
struct cigar_op {
  char letter;
  int length;
  int mismatches;
};

bool is_aligned(char letter) { return letter == 'M' || letter == '=' || letter == 'X'; }

char letter_of(char code, bool extended) {
  switch (code) {
    case 0: return extended ? '=' : 'M';
    case 3: return extended ? 'X' : 'M';
    case 1: return 'I';
    default: return 'D';
  }
}

void report_bad_path(const std::string& path) {
  std::string digits;
  digits.reserve(path.size());
  // Codes as digits: the raw bytes are control characters.
  for (char c : path) digits += std::to_string(static_cast<unsigned char>(c));
  std::cerr << "Bad Path\n" << digits << '\n';
}

// Appends the runs of path, walked in alignment order (last byte first), to ops.
// Returns false on a code outside 0-3.
bool collect_runs(const std::string& path, bool extended, std::vector<cigar_op>& ops) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const char code = *it;
    if (code < 0 || code > 3) return false;
    const char letter = letter_of(code, extended);
    const int mm = code == 3 ? 1 : 0;
    if (!ops.empty() && ops.back().letter == letter) {
      ++ops.back().length;
      ops.back().mismatches += mm;
    } else {
      ops.push_back({letter, 1, mm});
    }
  }
  return true;
}

void count_ops(const std::vector<cigar_op>& ops, mm_gap_t& counts) {
  for (const auto& op : ops) {
    counts.mismatches += op.mismatches;
    if (op.letter == 'I' || op.letter == 'D') {
      ++counts.gap_opens;
      counts.gap_exts += op.length - 1;
    }
  }
}

std::string to_text(const std::vector<cigar_op>& ops) {
  std::string cigar;
  for (const auto& op : ops) {
    cigar += std::to_string(op.length);
    cigar += op.letter;
  }
  return cigar;
}

// A short end run is folded into the insertion next to it when it is at most
// end_pen_len long, or at most twice that with three or more mismatches.
bool end_folds(int length, int mismatches, int end_pen_len) {
  if (length <= 0) return false;
  return length <= end_pen_len || (length <= 2 * end_pen_len && mismatches >= 3);
}

}  // namespace

std::string path2cigar(const std::string& path, unsigned int& pos, int offset, mm_gap_t& counts,
                       int end_pen_len, bool extended) {
  counts = mm_gap_t{};
  if (path.empty()) return "0M";

  // Leading deletions are the free reference before the read: not written.
  size_t lead = 0;
  while (lead < path.size() && path[path.size() - 1 - lead] == 2) ++lead;
  std::vector<cigar_op> ops;
  if (!collect_runs(path.substr(0, path.size() - lead), extended, ops)) {
    report_bad_path(path);
    return "";
  }
  if (offset < 0) {
    pos += static_cast<unsigned int>(lead);
  } else {
    // Within the first offset columns, later gaps shift the start instead.
    size_t column = lead;
    for (auto it = path.rbegin() + static_cast<long>(lead);
         it != path.rend() && column < static_cast<size_t>(offset); ++it, ++column) {
      if (*it == 2) --pos;
      if (*it == 1) ++pos;
    }
  }
  // Trailing deletions are the free reference after the read.
  if (!ops.empty() && ops.back().letter == 'D') ops.pop_back();
  count_ops(ops, counts);

  // Aligned columns before the first gap and after the last one.
  size_t head = 0, tail = ops.size();
  int first_len = 0, first_mm = 0, last_len = 0, last_mm = 0;
  while (head < ops.size() && is_aligned(ops[head].letter)) {
    first_len += ops[head].length;
    first_mm += ops[head].mismatches;
    ++head;
  }
  while (tail > 0 && is_aligned(ops[tail - 1].letter)) {
    --tail;
    last_len += ops[tail].length;
    last_mm += ops[tail].mismatches;
  }

  if (first_len < last_len) {
    counts.end_run = first_len;
    if (end_folds(first_len, first_mm, end_pen_len) && head < ops.size() &&
        ops[head].letter == 'I') {
      ops[head].length += first_len;
      counts.gap_exts += first_len;
      counts.mismatches -= first_mm;
      pos += static_cast<unsigned int>(first_len);
      ops.erase(ops.begin(), ops.begin() + static_cast<long>(head));
    }
  } else {
    counts.end_run = last_len;
    if (end_folds(last_len, last_mm, end_pen_len) && tail > 0 && tail < ops.size() &&
        ops[tail - 1].letter == 'I') {
      ops[tail - 1].length += last_len;
      counts.gap_exts += last_len;
      counts.mismatches -= last_mm;
      ops.erase(ops.begin() + static_cast<long>(tail), ops.end());
    }
  }
  return to_text(ops);
}

std::string path2cigar_local(const std::string& path, int clip_start, int read_len, mm_gap_t& counts,
                             bool extended) {
  counts.mismatches = 0;
  counts.gap_opens = 0;
  counts.gap_exts = 0;
  std::vector<cigar_op> ops;
  if (!collect_runs(path, extended, ops)) {
    report_bad_path(path);
    return "";
  }
  count_ops(ops, counts);
  int consumed = clip_start > 0 ? clip_start : 0;
  for (const auto& op : ops)
    if (op.letter != 'D') consumed += op.length;
  std::string cigar;
  if (clip_start > 0) cigar = std::to_string(clip_start) + "S";
  cigar += to_text(ops);
  if (read_len - consumed > 0) cigar += std::to_string(read_len - consumed) + "S";
  return cigar;
}
