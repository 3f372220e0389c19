// A std::ostream over an output_file: text outputs named on the command line
// (mutated genome, truth files, checker and side files) get the same
// protection as the index. The first failed write is remembered and sets
// badbit; finish() says whether everything reached the file.
#pragma once

#include <streambuf>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "seq/output_file.hpp"

class output_stream : public std::ostream {
 public:
  output_stream();  // named by open(name, ...)
  explicit output_stream(std::string name);
  // Keeps what was written (as an ordinary file stream would) unless the
  // process is killed first.
  ~output_stream() override;

  bool open(const std::vector<file_id>& inputs = {}, bool regular_only = false);
  bool open(const std::string& name, const std::vector<file_id>& inputs = {}, bool regular_only = false);
  bool is_open() const { return buf_.fd >= 0; }
  // Flushes and puts the file in place; false when any write or the commit failed.
  bool finish();
  const std::string& name() const { return name_; }
  // The reason of the first failure, for messages.
  std::string error() const;
  // See output_file::refusal_note.
  std::string refusal_note() const { return file_ ? file_->refusal_note() : ""; }

 private:
  struct fd_buffer : std::streambuf {
    int fd = -1;
    int error = 0;
    char data[1 << 16];
    fd_buffer() { setp(data, data + sizeof data); }
    bool drain();
    int_type overflow(int_type c) override;
    int sync() override { return drain() ? 0 : -1; }
    std::streamsize xsputn(const char* s, std::streamsize n) override;
  };
  std::string name_;
  std::unique_ptr<output_file> file_;
  fd_buffer buf_;
  bool finished_ = false;
  bool finish_ok_ = false;
};
