/*
 * Gathers output in memory and hands it to a file or standard output in large chunks, keeping the
 * first error. A target is chosen first, records are then appended, and finish must be called to
 * learn whether the last bytes and the closing of the file succeeded. The destructor finishes as
 * well, but its result is lost.
 */
#include "tools/checked_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

namespace checked_io {

// Whatever was written before an early error return still reaches the file.
writer::~writer() { finish(); }

bool writer::open_file(const std::string& path, const std::vector<file_id>& inputs) {
  name_ = path;
  file_ = std::make_unique<output_file>(path);
  if (!file_->open(inputs)) {
    fd_ = -1;
    return false;
  }
  fd_ = file_->fd();
  return true;
}

void writer::use_stdout() {
  name_ = "standard output";
  fd_ = STDOUT_FILENO;
  file_.reset();
}

void writer::write_number(long long value) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits.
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
  // After an error the text is dropped, which keeps the buffer from growing while the caller goes
  // on writing.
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
    // A write may take fewer bytes than offered: if 40000 of 65536 are taken, the next round
    // starts at byte 40000.
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return error_ == 0;
}

bool writer::finish() {
  flush();
  if (file_ && fd_ >= 0) {
    // What was written is put in place even after a failed write, as a plain
    // file would keep it; a network or quota-limited file system may report
    // a failure only when the file is closed.
    if (!file_->commit() && error_ == 0) {
      // EIO only makes ok() turn false; failure_message prefers the text in commit_error_.
      error_ = EIO;
      commit_error_ = file_->error();
    }
  }
  // A second finish, such as the destructor's, now finds no descriptor and does not commit again.
  fd_ = -1;
  return error_ == 0;
}

std::string writer::failure_message() const {
  return "ERROR: cannot write " + name_ + ": " + (commit_error_.empty() ? std::strerror(error_) : commit_error_);
}

std::string reader_failure_message(const fast& reader) { return reader.failure_message(); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace checked_io
