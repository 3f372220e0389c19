/*
 * Buffers formatted text and writes it to the descriptor of an output_file, which keeps ownership
 * of that descriptor. Text collects in the buffer until it is full or flushed, and drain() then
 * writes it. finish() must drain first, then detach the descriptor and commit, since commit()
 * closes it. The first write error stays recorded and makes later drains fail.
 */
#include "seq/output_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

bool output_stream::fd_buffer::drain() {
  const char* p = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  while (left > 0 && error == 0 && fd >= 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Reset even after an error, so unwritten text is dropped and the buffer has room again.
  setp(data, data + sizeof data);
  return error == 0 && fd >= 0;
}

output_stream::fd_buffer::int_type output_stream::fd_buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize output_stream::fd_buffer::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    // With an empty buffer, 100000 characters go as 65536, a drain, then 34464.
    if (pptr() == epptr() && !drain()) break;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize piece = std::min(room, n - done);
    std::memcpy(pptr(), s + done, static_cast<size_t>(piece));
    pbump(static_cast<int>(piece));
    done += piece;
  }
  return done;
}

output_stream::output_stream() : output_stream(std::string()) {}

output_stream::output_stream(std::string name) : std::ostream(nullptr), name_(std::move(name)) {
  // buf_ did not exist yet when the base was built. rdbuf() also clears the state, so badbit must
  // be set after it.
  rdbuf(&buf_);
  setstate(std::ios::badbit);  // until opened
}

output_stream::~output_stream() {
  if (!finished_ && buf_.fd >= 0) finish();
}

bool output_stream::open(const std::vector<file_id>& inputs, bool regular_only) {
  file_ = std::make_unique<output_file>(name_);
  if (!file_->open(inputs, regular_only)) return false;
  buf_.fd = file_->fd();
  clear();
  return true;
}

bool output_stream::open(const std::string& name, const std::vector<file_id>& inputs, bool regular_only) {
  name_ = name;
  return open(inputs, regular_only);
}

bool output_stream::finish() {
  if (finished_) return finish_ok_;
  finished_ = true;
  if (buf_.fd < 0) return false;
  flush();
  // flush() reports only through the stream state; drain() returns the write result itself.
  const bool written = buf_.drain();
  buf_.fd = -1;
  const bool placed = file_->commit();
  finish_ok_ = written && placed;
  if (!finish_ok_) setstate(std::ios::badbit);
  return finish_ok_;
}

std::string output_stream::error() const {
  if (buf_.error != 0) return std::strerror(buf_.error);
  return file_ ? file_->error() : "";
}
