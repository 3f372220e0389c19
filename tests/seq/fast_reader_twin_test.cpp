// The reader's span-wise scanner against a plain one-character-at-a-time twin
// of the same rules, on random text that mixes FASTA, FASTQ and damage, with
// records that straddle the reader's chunk boundaries.
#include <gtest/gtest.h>

#include <random>

#include "seq/fast_reader.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::scratch_dir;
using testing_support::write_file;

struct twin_record {
  std::string name, seq, qual;
  bool fastq;
  bool operator==(const twin_record&) const = default;
};

// The rules one character at a time over an in-memory text.
class twin_reader {
 public:
  explicit twin_reader(std::string text, bool trim) : text_(std::move(text)), trim_(trim) {}

  int status = 0;

  twin_record next() {
    for (;;) {
      std::string name, seq, qual;
      int c = 0;
      int header = pending_;
      if (pending_ == 0) {
        do c = get();
        while (c != -1 && c != '>' && c != '@');
        if (c == -1) return stop(fast::END_OF_INPUT);
        header = c;
      }
      pending_ = 0;
      for (c = get(); c != -1 && c != '\n'; c = get()) name.push_back(static_cast<char>(c));
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (c == -1) {
        if (name.empty()) return stop(fast::END_OF_INPUT);
        for (c = get(); c != -1 && c != '\n'; c = get()) {
        }
      }
      for (c = get(); c != -1 && c != '+' && c != '>' && c != '@'; c = get())
        if (c >= 33 && c <= 126) seq.push_back(static_cast<char>(c));
      if (c == '>' || c == '@') pending_ = c;
      if (c != '+') {
        if (seq.empty()) {
          if (c == -1) return stop(fast::END_OF_INPUT);
          continue;
        }
        if (header == '@' && c == -1) return stop(fast::MALFORMED);  // cut inside a FASTQ record
        return done({name, seq, "*", false});
      }
      for (c = get(); c != -1 && c != '\n'; c = get()) {
      }
      if (c == -1) return stop(fast::MALFORMED);
      // Whole quality lines until the quality is at least as long as the sequence.
      while (qual.size() < seq.size()) {
        for (c = get(); c != -1 && c != '\n'; c = get())
          if (c >= 33 && c <= 127) qual.push_back(static_cast<char>(c));
        if (c == -1) break;
      }
      pending_ = 0;
      if (qual.size() != seq.size()) return stop(fast::MALFORMED);
      if (seq.empty()) continue;
      return done({name, seq, qual, true});
    }
  }

 private:
  int get() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : -1; }
  twin_record stop(int code) {
    status = code;
    return {"", "", "", true};  // what the reader hands back with a negative status
  }
  twin_record done(twin_record r) {
    if (trim_) {
      const size_t cut = r.name.find_first_of(" \t/");
      if (cut != std::string::npos) r.name.resize(cut);
    }
    status = static_cast<int>(r.seq.size());
    return r;
  }
  std::string text_;
  size_t at_ = 0;
  int pending_ = 0;
  bool trim_;
};

// Mostly well-formed records, with now and then a stray character, a short
// quality, CR line ends, '@' and '+' inside qualities and long lines.
std::string random_text(std::mt19937& gen, size_t target) {
  const std::string odd = std::string("\r\t +>@#~\x7f\x01") + "\xff";
  auto pick = [&](const std::string& from) { return from[gen() % from.size()]; };
  auto chance = [&](unsigned per_mille) { return gen() % 1000 < per_mille; };
  std::string text;
  while (text.size() < target) {
    const bool fastq = chance(700);
    const size_t len = chance(50) ? gen() % 90000 : gen() % 160;
    const std::string eol = chance(100) ? "\r\n" : "\n";
    text += fastq ? '@' : '>';
    text += 'r';
    text += std::to_string(text.size());
    if (chance(300)) text += " desc/1";
    text += eol;
    std::string seq;
    for (size_t i = 0; i < len; ++i) {
      seq += chance(3) ? pick(odd) : pick("ACGTNacgt");
      if (!fastq && chance(15)) seq += eol;
    }
    text += seq + eol;
    if (fastq) {
      text += chance(200) ? "+r" : "+";
      text += eol;
      size_t qlen = len;
      if (chance(10)) qlen = qlen > 0 ? qlen - 1 : 0;
      for (size_t i = 0; i < qlen; ++i) text += chance(5) ? pick(odd) : pick("!#+5@I~h");
      text += eol;
    }
    if (chance(5)) text += pick(odd);
  }
  return text;
}

TEST(FastReaderTwin, SpanScannerReadsExactlyWhatTheCharacterRulesRead) {
  scratch_dir dir;
  std::mt19937 gen(2024);
  for (int round = 0; round < 60; ++round) {
    const size_t target = round % 3 == 0 ? 300000 : 3000;
    const std::string text = random_text(gen, target);
    const bool trim = round % 2 == 0;
    write_file(dir.file("r.txt"), text);
    fast reader(dir.file("r.txt"), trim);
    twin_reader twin(text, trim);
    for (int n = 0;; ++n) {
      fast_t got = reader.get_next_record();
      twin_record want = twin.next();
      ASSERT_EQ(reader.status, twin.status) << "round " << round << " record " << n;
      ASSERT_EQ((twin_record{got.name, got.seq, got.qual, got.is_fastq}), want) << "round " << round << " record " << n;
      if (twin.status < 0) break;
    }
  }
}

}  // namespace
