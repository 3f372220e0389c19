// FASTA/FASTQ record reader over plain or gzip files (zlib passes plain text
// through unchanged), also over standard input given as "-" or "/dev/stdin".
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "seq/input_file.hpp"

struct fast_t {
  std::string name;      // header after '>' or '@', cut at the first space/tab/'/' when trimming
  std::string seq;       // bases as read, white space removed
  std::string qual;      // FASTQ quality, "*" for a FASTA record
  bool is_fastq = true;  // the record had a quality part
};

struct fast_scanner;  // chunk buffer and per-record buffers

class fast {
 public:
  // Values of status besides the record length.
  static constexpr int END_OF_INPUT = -1;
  static constexpr int MALFORMED = -2;   // truncated or inconsistent FASTQ record
  static constexpr int READ_ERROR = -3;  // the stream itself failed (corrupt or truncated gzip, I/O)

  std::string filename;
  gzFile gz = nullptr;
  FILE* file = nullptr;
  std::unique_ptr<fast_scanner> parser;
  int status = 0;
  bool open = false;
  bool trim_names = true;

  fast();
  fast(std::string filename, bool trim_names);
  ~fast();
  fast(const fast&) = delete;
  fast& operator=(const fast&) = delete;

  // Opens the file (or standard input) once; false when it cannot be opened,
  // with the reason in open_error().
  bool open_file(const std::string& name);
  const std::string& open_error() const { return open_error_; }
  // The file being read, for refusing to write over it.
  const file_id& id() const { return id_; }
  fast_t get_next_record();
  // The same into rec, whose buffers are reused: a reader in a loop allocates
  // nothing per record once they have grown. rec is emptied when none is left.
  void get_next_record(fast_t& rec);
  // Back to the first record of the same open file (no second open); false
  // when the input cannot seek (a pipe, a FIFO).
  bool rewind();
  void close();

  // Records returned so far (non-empty ones).
  uint64_t records_read() const { return records_; }
  // A one-line description of why reading stopped early, for status -2 and -3.
  std::string failure_message() const;

 private:
  uint64_t records_ = 0;
  std::string stream_error_;
  std::string open_error_;
  file_id id_;
};
