/*
 * Checks one run's SAM text line by line and aborts through bad at the first broken rule it meets.
 * check_sam_text cuts out each line, collects reference names and lengths from the @SQ lines and
 * holds the records against them, so the header has to come before the records that name its
 * references. The small parsers above it work on views into the text and report failure by value,
 * leaving the message to their caller.
 */
#include "fuzz_sam_check.hpp"

#include <cctype>
#include <map>
#include <string_view>
#include <vector>

#include "fuzz_sandbox.hpp"

namespace fuzz_support {

namespace {

// A line with n tabs gives n + 1 fields, empty ones included, so even an empty line yields one
// field and fields[0] exists. The views point into the line's text and must not outlive it.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// A decimal number without sign, or -1 when the text is none (or absurdly long).
long long unsigned_number(std::string_view text) {
  // Eighteen digits reach at most 10^18 - 1, which fits a long long, so the loop below cannot
  // overflow.
  if (text.empty() || text.size() > 18) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool signed_number(std::string_view text) {
  // Only one minus is dropped: -12 passes, while a lone minus, --1 and +1 are refused by
  // unsigned_number.
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return unsigned_number(text) >= 0;
}

struct cigar_lengths {
  bool valid = false;
  long long query = 0;      // bases of SEQ the operations consume
  long long reference = 0;  // reference bases they span
};

// 5S10M2D gives query 15 and reference 12: S counts for the read only, D for the reference only
// and M for both. valid is set only once the whole text has parsed, so after an early return the
// sums may be partial.
cigar_lengths parse_cigar(std::string_view cigar) {
  cigar_lengths out;
  if (cigar.empty()) return out;
  size_t i = 0;
  while (i < cigar.size()) {
    const size_t digits = i;
    while (i < cigar.size() && cigar[i] >= '0' && cigar[i] <= '9') ++i;
    if (i == digits || i == cigar.size()) return out;
    const long long n = unsigned_number(cigar.substr(digits, i - digits));
    if (n <= 0) return out;
    const char op = cigar[i++];
    if (std::string_view("MIS=X").find(op) != std::string_view::npos) out.query += n;
    if (std::string_view("MDN=X").find(op) != std::string_view::npos) out.reference += n;
    if (std::string_view("MIDNSHP=X").find(op) == std::string_view::npos) return out;
  }
  out.valid = true;
  return out;
}

bool printable(std::string_view text) {
  for (unsigned char c : text)
    if (c < 33 || c > 126) return false;
  return true;
}

bool valid_tag(std::string_view field) {
  // The shortest field that gets past this line has five characters, such as XX:Z: with an empty
  // value; the type then decides whether an empty value will do.
  if (field.size() < 5 || field[2] != ':' || field[4] != ':') return false;
  if (!std::isalpha(static_cast<unsigned char>(field[0])) || !std::isalnum(static_cast<unsigned char>(field[1])))
    return false;
  const char type = field[3];
  const std::string_view value = field.substr(5);
  switch (type) {
    case 'A': return value.size() == 1 && printable(value);
    case 'i': return signed_number(value);
    case 'Z': return value.find_first_of("\t\n") == std::string_view::npos;
    case 'f': case 'H': case 'B': return true;
    default: return false;
  }
}

bool is_header_type(std::string_view tag) {
  return tag == "@HD" || tag == "@SQ" || tag == "@RG" || tag == "@PG" || tag == "@CO";
}

[[noreturn]] void bad(const std::string& why, std::string_view line) {
  fail("SAM output: " + why + ": " + std::string(line.substr(0, 300)));
}

}  // namespace

void check_sam_text(const std::string& text, bool inside_reference) {
  std::map<std::string, long long, std::less<>> lengths;
  bool in_records = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) bad("the last line has no newline", std::string_view(text).substr(start));
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Clients read the header up to the first line without '@'; after it a
    // record may start with '@' (a read name that does).
    if (!in_records && !line.empty() && line[0] == '@') {
      const auto fields = fields_of(line);
      if (!is_header_type(fields[0])) {
        known_fault("the first record reads as a header line: its read name begins with '@'");
        // Reached only outside strict mode, where known_fault returns. From here on a leading '@'
        // no longer makes a line a header line.
        in_records = true;
        continue;
      }
      if (fields[0] == "@SQ") {
        std::string_view name;
        // Stays -1 when the line has no LN: field, so a missing length is refused below like a
        // malformed one. The emplace there also refuses a second line with the same name.
        long long length = -1;
        for (auto f : fields) {
          if (f.substr(0, 3) == "SN:") name = f.substr(3);
          if (f.substr(0, 3) == "LN:") length = unsigned_number(f.substr(3));
        }
        // LN:0 is what an empty last chromosome gets; samtools and Picard take it.
        if (name.empty() || length < 0 || !lengths.emplace(std::string(name), length).second)
          bad("a bad @SQ line", line);
      }
      continue;
    }
    in_records = true;
    const auto f = fields_of(line);
    if (f.size() < 11) bad("a record with fewer than 11 fields", line);
    const std::string_view rname = f[2], cigar = f[5], rnext = f[6], seq = f[9], qual = f[10];
    // unsigned_number gives -1 for text that is no number, so the tests for negative values below
    // catch that as well.
    const long long flag = unsigned_number(f[1]), pos = unsigned_number(f[3]), mapq = unsigned_number(f[4]);
    if (flag < 0 || flag > 65535) bad("a bad FLAG", line);
    if (pos < 0 || unsigned_number(f[7]) < 0) bad("a bad POS or PNEXT", line);
    if (mapq < 0 || mapq > 255) bad("a bad MAPQ", line);
    if (!signed_number(f[8])) bad("a bad TLEN", line);
    if (rname != "*" && !lengths.count(rname)) bad("RNAME is not in the header", line);
    if (rnext != "*" && rnext != "=" && !lengths.count(rnext)) bad("RNEXT is not in the header", line);
    if (seq.empty() || qual.empty()) bad("an empty SEQ or QUAL", line);
    if (qual != "*" && qual.size() != seq.size()) bad("QUAL does not fit SEQ", line);
    cigar_lengths lens;
    if (cigar != "*") {
      lens = parse_cigar(cigar);
      if (!lens.valid) bad("a bad CIGAR", line);
      if (seq != "*" && lens.query != static_cast<long long>(seq.size())) bad("the CIGAR does not fit SEQ", line);
    }
    for (size_t i = 11; i < f.size(); ++i)
      if (!valid_tag(f[i])) bad("a bad optional field", line);
    // Flag bit 4 marks an unmapped read. A mapped one has an RNAME that was found in lengths
    // above, so the find below can be dereferenced. A 10M at POS 91 ends at 91 + 10 - 1 = 100,
    // which a reference of 100 bases just holds.
    const bool mapped = (flag & 4) == 0 && rname != "*";
    if (mapped && (pos < 1 || cigar == "*")) bad("a mapped record without POS or CIGAR", line);
    if (mapped && inside_reference && pos + lens.reference - 1 > lengths.find(rname)->second)
      bad("an alignment past the end of its reference", line);
  }
}

}  // namespace fuzz_support
