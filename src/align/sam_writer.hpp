// One SAM record line as data, and the one function that writes it. Every
// line the aligner writes in SAM form (mapped, unmapped, secondary, either mate
// of a pair) is filled into a sam_record_t and appended by append_sam_record,
// so the field layout and the "*" rules hold in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One optional field. A text value is a view: what it shows must outlive the
// record. Plain data, so that a record's unused tag slots cost nothing.
struct sam_tag_t {
  char name[2];      // two-letter tag name, such as N, M
  char type;         // 'i' integer, 'A' one character, 'Z' text
  char letter;       // value of an 'A' tag
  long long number;  // value of an 'i' tag
  const char* text;  // value of a 'Z' tag: text_len characters
  size_t text_len;
};

// The optional fields of a line in the order they are written.
class sam_tags_t {
 public:
  // More than any line of this aligner carries (at most 19).
  static constexpr size_t capacity = 24;

  void add_int(const char (&name)[3], long long value) { push(name, 'i').number = value; }
  void add_char(const char (&name)[3], char value) { push(name, 'A').letter = value; }
  void add_text(const char (&name)[3], std::string_view value) {
    sam_tag_t& t = push(name, 'Z');
    t.text = value.data();
    t.text_len = value.size();
  }

  size_t size() const { return count_; }
  const sam_tag_t* begin() const { return tags_; }
  const sam_tag_t* end() const { return tags_ + count_; }

 private:
  sam_tag_t& push(const char (&name)[3], char type) {
    if (count_ == capacity) overflow();
    sam_tag_t& t = tags_[count_++];
    t.name[0] = name[0];
    t.name[1] = name[1];
    t.type = type;
    return t;
  }
  // Only a writer that adds a new form can get here: fail loudly, never drop a tag.
  [[noreturn]] static void overflow();

  sam_tag_t tags_[capacity];
  size_t count_ = 0;
};

// The eleven mandatory fields and the tags of one line. Text fields are views
// of strings that live elsewhere (read, chromosome table, the line's MD and XA
// text) and must outlive the record. The defaults are those of a line without
// a placement.
struct sam_record_t {
  std::string_view qname;        // read name
  int flag = 0;                  // FLAG bits
  std::string_view rname = "*";  // chromosome of the placement
  uint64_t pos = 0;              // 1-based position within rname (0: none)
  int mapq = 0;                  // mapping quality
  std::string_view cigar = "*";  // CIGAR text
  std::string_view rnext = "*";  // chromosome of the mate ("=" for rname's)
  uint64_t pnext = 0;            // 1-based position of the mate (0: none)
  int64_t tlen = 0;              // signed template length
  std::string_view seq;          // bases as written; "*" when empty
  std::string_view qual;         // qualities as written; "*" when empty
  sam_tags_t tags;               // optional fields, in the order written
};

// Appends the line: the mandatory fields and each tag separated by one TAB,
// then a newline. An empty SEQ or QUAL is written "*", as the SAM format asks
// of a read without bases.
void append_sam_record(std::string& out, const sam_record_t& record);
