#include "seq/fast_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {
constexpr size_t CHUNK = 1 << 16;
}

struct fast_scanner {
  std::vector<unsigned char> chunk = std::vector<unsigned char>(CHUNK);
  size_t begin = 0;
  size_t end = 0;
  bool eof = false;
  bool failed = false;
  std::string error;
  std::string name, comment, seq, qual;
  int pending = 0;  // header character already consumed for the next record
  gzFile gz = nullptr;

  // Next character, or -1 at end of input (or on a stream failure).
  int get() {
    if (begin >= end) {
      if (eof) return -1;
      refill();
      if (begin >= end) return -1;
    }
    return chunk[begin++];
  }

  void refill() {
    begin = end = 0;
    const int got = gzread(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) {
      int code = 0;
      const char* msg = gzerror(gz, &code);
      failed = true;
      error = msg ? msg : "read error";
      eof = true;
      return;
    }
    end = static_cast<size_t>(got);
    if (end < chunk.size()) {
      eof = true;
      // A gzip member cut short shows only as an error state after the last read.
      int code = Z_OK;
      const char* msg = gzerror(gz, &code);
      if (code != Z_OK && code != Z_STREAM_END) {
        failed = true;
        error = msg ? msg : "read error";
      }
    }
  }
};

fast::fast() = default;

fast::fast(std::string name, bool trim) : trim_names(trim) { open_file(name); }

fast::~fast() { close(); }

bool fast::open_file(const std::string& name) {
  close();
  status = 0;
  records_ = 0;
  stream_error_.clear();
  filename = name;
  int fd = -1;
  if (name == "-" || name == "/dev/stdin") {
    fd = dup(STDIN_FILENO);
  } else {
    file = std::fopen(name.c_str(), "r");
    if (file) fd = fileno(file);
  }
  if (fd < 0) {
    if (file) std::fclose(file);
    file = nullptr;
    return false;
  }
  // The gzip stream owns the descriptor from here on.
  int owned = file ? dup(fd) : fd;
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  gz = gzdopen(owned, "rb");
  if (!gz) {
    ::close(owned);
    return false;
  }
  gzbuffer(gz, 1 << 17);
  parser = std::make_unique<fast_scanner>();
  parser->gz = gz;
  open = true;
  return true;
}

void fast::close() {
  if (!open) return;
  parser.reset();
  if (gz) gzclose(gz);
  gz = nullptr;
  open = false;
}

std::string fast::failure_message() const {
  if (status == READ_ERROR)
    return "ERROR: cannot read " + filename + " after record " + std::to_string(records_) + ": " +
           stream_error_;
  if (status == MALFORMED)
    return "ERROR: malformed FASTQ record " + std::to_string(records_ + 1) + " in " + filename;
  return "";
}

fast_t fast::get_next_record() {
  fast_t rec;
  if (!open || !parser) {
    status = END_OF_INPUT;
    return rec;
  }
  fast_scanner& p = *parser;
  auto stop = [&](int code) {
    // A failed stream outranks whatever the scanner made of the cut-off text.
    if (p.failed) {
      stream_error_ = p.error;
      status = READ_ERROR;
    } else {
      status = code;
    }
    return fast_t{};
  };
  for (;;) {
    p.name.clear();
    p.seq.clear();
    p.qual.clear();
    int c = 0;
    if (p.pending == 0) {
      do {
        c = p.get();
      } while (c != -1 && c != '>' && c != '@');
      if (c == -1) return stop(END_OF_INPUT);
    }
    p.pending = 0;
    // Raw name: rest of the header line.
    for (c = p.get(); c != -1 && c != '\n'; c = p.get()) p.name.push_back(static_cast<char>(c));
    if (c == -1) {
      if (p.name.empty()) return stop(END_OF_INPUT);
      // The header ended at end of input: read one further line as a comment.
      p.comment.clear();
      for (c = p.get(); c != -1 && c != '\n'; c = p.get()) p.comment.push_back(static_cast<char>(c));
    }
    // Sequence up to '+', '>' or '@'.
    for (c = p.get(); c != -1 && c != '+' && c != '>' && c != '@'; c = p.get()) {
      if (c >= 33 && c <= 126) p.seq.push_back(static_cast<char>(c));
    }
    if (c == '>' || c == '@') p.pending = c;
    if (c != '+') {
      if (p.failed) return stop(READ_ERROR);
      if (p.seq.empty()) {
        if (c == -1) return stop(END_OF_INPUT);
        continue;
      }
      rec.name = p.name;
      rec.seq = p.seq;
      rec.qual = "*";
      rec.is_fastq = false;
      break;
    }
    // FASTQ: skip the rest of the '+' line.
    for (c = p.get(); c != -1 && c != '\n'; c = p.get()) {
    }
    if (c == -1) return stop(MALFORMED);
    while (p.qual.size() < p.seq.size()) {
      c = p.get();
      if (c == -1) break;
      if (c >= 33 && c <= 127) p.qual.push_back(static_cast<char>(c));
    }
    if (p.qual.size() == p.seq.size() && !p.seq.empty()) p.get();  // the newline after the quality
    p.pending = 0;
    if (p.qual.size() != p.seq.size()) return stop(MALFORMED);
    if (p.seq.empty()) continue;
    rec.name = p.name;
    rec.seq = p.seq;
    rec.qual = p.qual;
    rec.is_fastq = true;
    break;
  }
  if (trim_names) {
    const size_t cut = rec.name.find_first_of(" \t/");
    if (cut != std::string::npos) rec.name.resize(cut);
  }
  ++records_;
  status = static_cast<int>(rec.seq.size());
  return rec;
}
