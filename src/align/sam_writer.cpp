#include "align/sam_writer.hpp"

#include <stdexcept>

#include "align/record_text.hpp"

namespace {

void append_field(std::string& out, std::string_view text) {
  out += text.empty() ? std::string_view("*") : text;
}

}  // namespace

sam_tag_t& sam_tags_t::push(const char (&name)[3], char type) {
  // Only a writer that adds a new form can overflow: fail loudly, never drop a tag.
  if (count_ == capacity) throw std::length_error("more SAM tags than a record holds");
  sam_tag_t& t = tags_[count_++];
  t.name[0] = name[0];
  t.name[1] = name[1];
  t.type = type;
  return t;
}

void append_sam_record(std::string& out, const sam_record_t& r) {
  out += r.qname;
  out += '\t';
  append_int(out, r.flag);
  out += '\t';
  out += r.rname;
  out += '\t';
  append_int(out, static_cast<long long>(r.pos));
  out += '\t';
  append_int(out, r.mapq);
  out += '\t';
  out += r.cigar;
  out += '\t';
  out += r.rnext;
  out += '\t';
  append_int(out, static_cast<long long>(r.pnext));
  out += '\t';
  append_int(out, r.tlen);
  out += '\t';
  append_field(out, r.seq);
  out += '\t';
  append_field(out, r.qual);
  for (const sam_tag_t& t : r.tags) {
    const char head[] = {'\t', t.name[0], t.name[1], ':', t.type, ':'};
    out.append(head, sizeof head);
    switch (t.type) {
      case 'i':
        append_int(out, t.number);
        break;
      case 'A':
        out += t.letter;
        break;
      default:
        out += t.text;
        break;
    }
  }
  out += '\n';
}
