// Text lines of a plain or gzip file (or standard input as "-"), without the
// line end. A read error or a damaged gzip stream stops it with failed() set.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "seq/input_file.hpp"

class line_reader {
 public:
  line_reader();
  ~line_reader();
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // False when the file cannot be opened; open_error() then says why.
  bool open(const std::string& path);
  bool next(std::string& line);  // false at the end or on a failure
  bool failed() const { return !error_.empty(); }
  // "ERROR: cannot read <file> after line <n>: <reason>".
  std::string failure_message() const;
  const std::string& open_error() const { return open_error_; }
  const std::string& path() const { return path_; }
  // The file being read, for refusing to write over it.
  const file_id& id() const { return id_; }

 private:
  bool refill();
  gzFile gz_ = nullptr;
  std::string path_;
  std::string error_;
  std::string open_error_;
  file_id id_;
  std::unique_ptr<char[]> chunk_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  std::string pending_error_;  // stream failure seen after the last good text
  uint64_t lines_ = 0;
};
