/*
 * Splits a zlib stream into lines through one fixed buffer: next() consumes the bytes between
 * begin_ and end_ and calls refill() once they are used up. A stream error waits in pending_error_
 * until the text decoded before it has been consumed, then moves to error_, which is what failed()
 * tests. Calling open() again drops the previous stream and resets this state.
 */
#include "seq/line_reader.hpp"

#include <unistd.h>

#include <cstring>

namespace {
constexpr size_t LINE_CHUNK = 1 << 16;
}

line_reader::line_reader() : chunk_(new char[LINE_CHUNK]) {}

line_reader::~line_reader() {
  if (gz_) gzclose(gz_);
}

bool line_reader::open(const std::string& path) {
  if (gz_) gzclose(gz_);
  gz_ = nullptr;
  path_ = path;
  error_.clear();
  pending_error_.clear();
  begin_ = end_ = 0;
  eof_ = false;
  lines_ = 0;
  const int fd = open_input_fd(path, open_error_);
  if (fd < 0) return false;
  id_ = identify_fd(fd);
  gz_ = gzdopen(fd, "rb");
  if (!gz_) {
    ::close(fd);
    open_error_ = "out of memory";
    return false;
  }
  gzbuffer(gz_, 1 << 17);
  return true;
}

bool line_reader::refill() {
  begin_ = end_ = 0;
  if (!pending_error_.empty()) {
    error_ = pending_error_;
    eof_ = true;
  }
  if (eof_ || !gz_) return false;
  const int got = gzread(gz_, chunk_.get(), static_cast<unsigned>(LINE_CHUNK));
  int code = Z_OK;
  gzerror(gz_, &code);
  if (got < 0 || (code != Z_OK && code != Z_STREAM_END)) {
    // A gzip member cut short shows only as an error state after the last
    // read; the text decoded before it is still handed out.
    pending_error_ = gz_error_text(gz_);
    // Nothing was decoded, so no text has to go out first: the nested call moves the pending error
    // to error_ and returns false without reading again.
    if (got <= 0) return refill();
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ = static_cast<size_t>(got);
  return true;
}

bool line_reader::next(std::string& line) {
  line.clear();
  // Tells an unterminated last line from the end of input: "a\nb" yields two lines, "a\n" only
  // one.
  bool any = false;
  for (;;) {
    if (begin_ >= end_ && !refill()) {
      if (failed()) return false;
      if (any) ++lines_;
      return any;
    }
    any = true;
    const char* start = chunk_.get() + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    if (nl) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
      line.append(start, len);
      begin_ += len + 1;
      ++lines_;
      return true;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
}

std::string line_reader::failure_message() const {
  return "ERROR: cannot read " + path_ + " after line " + std::to_string(lines_) + ": " + error_;
}
