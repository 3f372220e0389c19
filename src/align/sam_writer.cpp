#include "align/sam_writer.hpp"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace {

// Room for any 64-bit decimal with its sign.
constexpr size_t max_digits = 20;

// Writes into a buffer sized beforehand from the record, so a line costs one
// growth check instead of one per piece.
struct line_cursor {
  char* at;

  void put(char c) { *at++ = c; }
  void put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  // An empty SEQ or QUAL is not valid SAM: "*" stands for a read without bases.
  void put_field(std::string_view text) { put(text.empty() ? std::string_view("*") : text); }
  void put_int(long long v) { at = std::to_chars(at, at + max_digits, v).ptr; }
};

size_t field_room(std::string_view text) { return text.empty() ? 1 : text.size(); }

// An upper bound of the line length: fields and tags with their separators,
// every number at its widest.
size_t line_room(const sam_record_t& r) {
  size_t n = r.qname.size() + r.rname.size() + r.cigar.size() + r.rnext.size() + field_room(r.seq) +
             field_room(r.qual) + 5 * max_digits + 11;
  for (const sam_tag_t& t : r.tags) n += 6 + (t.type == 'Z' ? t.text_len : max_digits);
  return n;
}

}  // namespace

void sam_tags_t::overflow() { throw std::length_error("more SAM tags than a record holds"); }

void append_sam_record(std::string& out, const sam_record_t& r) {
  const size_t start = out.size();
  out.resize(start + line_room(r));
  line_cursor c{out.data() + start};
  c.put(r.qname);
  c.put('\t');
  c.put_int(r.flag);
  c.put('\t');
  c.put(r.rname);
  c.put('\t');
  c.put_int(static_cast<long long>(r.pos));
  c.put('\t');
  c.put_int(r.mapq);
  c.put('\t');
  c.put(r.cigar);
  c.put('\t');
  c.put(r.rnext);
  c.put('\t');
  c.put_int(static_cast<long long>(r.pnext));
  c.put('\t');
  c.put_int(r.tlen);
  c.put('\t');
  c.put_field(r.seq);
  c.put('\t');
  c.put_field(r.qual);
  for (const sam_tag_t& t : r.tags) {
    const char head[] = {'\t', t.name[0], t.name[1], ':', t.type, ':'};
    c.put(std::string_view(head, sizeof head));
    switch (t.type) {
      case 'i':
        c.put_int(t.number);
        break;
      case 'A':
        c.put(t.letter);
        break;
      default:
        c.put(std::string_view(t.text, t.text_len));
        break;
    }
  }
  c.put('\n');
  out.resize(static_cast<size_t>(c.at - out.data()));
}
