// Input and output plumbing of the read tools: writers that notice a full disk
// or a closed pipe, and a line reader that tells a damaged file from its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seq/fast_reader.hpp"
#include "seq/line_reader.hpp"
#include "seq/output_file.hpp"

namespace checked_io {

// Buffered writer over a file or standard output. The first failed write is
// remembered; later writes are dropped, and ok() turns false.
class writer {
 public:
  writer() = default;
  ~writer();  // flushes and closes, reporting nothing
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  // Opens path as an output_file (replaced whole when finished, written
  // directly when a device or FIFO); false when it cannot be written or is
  // one of inputs.
  bool open_file(const std::string& path, const std::vector<file_id>& inputs = {});
  void use_stdout();
  // See output_file::refusal_note.
  std::string refusal_note() const { return file_ ? file_->refusal_note() : ""; }

  void write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= FLUSH_AT) flush();
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= FLUSH_AT) flush();
  }
  void write_number(long long value);
  void write_unsigned(unsigned long long value);

  // "@" name "\n" seq "\n+\n" qual "\n", or ">" name "\n" seq "\n" for FASTA.
  void write_fastq(std::string_view name, std::string_view seq, std::string_view qual);
  void write_fasta(std::string_view name, std::string_view seq);

  bool flush();
  // Flushes and closes (standard output stays open); false when anything failed.
  bool finish();
  bool ok() const { return error_ == 0; }
  const std::string& name() const { return name_; }
  // "ERROR: cannot write <name>: <reason>".
  std::string failure_message() const;

 private:
  static constexpr size_t FLUSH_AT = 1 << 16;
  int fd_ = -1;
  std::unique_ptr<output_file> file_;
  int error_ = 0;
  std::string commit_error_;
  std::string name_;
  std::string buffer_;
};

// Text lines of a plain or gzip file (or standard input as "-").
using line_reader = ::line_reader;

// True when the reader stopped on a damaged record or stream, not at the end.
inline bool reader_failed(const fast& reader) {
  return reader.status == fast::MALFORMED || reader.status == fast::READ_ERROR;
}

// The reader's own account of why it stopped (file, record, reason).
std::string reader_failure_message(const fast& reader);

// Makes a write to a closed pipe fail with EPIPE instead of ending the process,
// so that the command can say what happened.
void ignore_broken_pipe();

}  // namespace checked_io
