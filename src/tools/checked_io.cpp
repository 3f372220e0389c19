#include "tools/checked_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

namespace checked_io {

namespace {
constexpr size_t LINE_CHUNK = 1 << 16;
}

// Whatever was written before an early error return still reaches the file.
writer::~writer() { finish(); }

bool writer::open_file(const std::string& path) {
  name_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  owns_fd_ = fd_ >= 0;
  return fd_ >= 0;
}

void writer::use_stdout() {
  name_ = "standard output";
  fd_ = STDOUT_FILENO;
  owns_fd_ = false;
}

void writer::write_number(long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

void writer::write_unsigned(unsigned long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

void writer::write_fastq(std::string_view name, std::string_view seq, std::string_view qual) {
  buffer_.push_back('@');
  buffer_.append(name);
  buffer_.push_back('\n');
  buffer_.append(seq);
  buffer_.append("\n+\n");
  buffer_.append(qual);
  buffer_.push_back('\n');
  if (buffer_.size() >= FLUSH_AT) flush();
}

void writer::write_fasta(std::string_view name, std::string_view seq) {
  buffer_.push_back('>');
  buffer_.append(name);
  buffer_.push_back('\n');
  buffer_.append(seq);
  buffer_.push_back('\n');
  if (buffer_.size() >= FLUSH_AT) flush();
}

bool writer::flush() {
  if (error_ != 0 || fd_ < 0) {
    buffer_.clear();
    return error_ == 0;
  }
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return error_ == 0;
}

bool writer::finish() {
  flush();
  if (owns_fd_ && fd_ >= 0) {
    // A network or quota-limited file system may report the failure only here.
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    owns_fd_ = false;
  }
  fd_ = -1;
  return error_ == 0;
}

std::string writer::failure_message() const {
  return "ERROR: cannot write " + name_ + ": " + std::strerror(error_);
}

line_reader::line_reader() : chunk_(new char[LINE_CHUNK]) {}

line_reader::~line_reader() {
  if (gz_) gzclose(gz_);
}

bool line_reader::open(const std::string& path) {
  path_ = path;
  int fd = (path == "-" || path == "/dev/stdin") ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  gz_ = gzdopen(fd, "rb");
  if (!gz_) {
    ::close(fd);
    return false;
  }
  return true;
}

namespace {
// zlib names a stream opened on a descriptor "<fd:N>"; the file name says more.
std::string without_descriptor(const std::string& message) {
  const size_t start = message.find("<fd:");
  if (start == std::string::npos) return message;
  const size_t end = message.find(">: ", start);
  if (end == std::string::npos) return message;
  return message.substr(0, start) + message.substr(end + 3);
}
}  // namespace

bool line_reader::refill() {
  begin_ = end_ = 0;
  if (!pending_error_.empty()) {
    error_ = pending_error_;
    eof_ = true;
  }
  if (eof_ || !gz_) return false;
  const int got = gzread(gz_, chunk_.get(), static_cast<unsigned>(LINE_CHUNK));
  int code = Z_OK;
  const char* msg = gzerror(gz_, &code);
  if (got < 0 || (code != Z_OK && code != Z_STREAM_END)) {
    // A gzip member cut short shows only as an error state after the last
    // read; the text decoded before it is still handed out.
    pending_error_ = without_descriptor(msg && *msg ? msg : "read error");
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

std::string reader_failure_message(const fast& reader) { return without_descriptor(reader.failure_message()); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace checked_io
