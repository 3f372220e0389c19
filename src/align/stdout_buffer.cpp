#include "align/stdout_buffer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <memory>

namespace {

// A put area over descriptor 1. A failed write sets the error and makes the
// stream bad; nothing later is written, so what reached the file stays whole.
class fd_output_buffer : public std::streambuf {
 public:
  // Left uninitialised: pages cost memory only once output reaches them.
  explicit fd_output_buffer(size_t bytes) : size_(bytes > 0 ? bytes : 1), buffer_(new char[size_]) {
    setp(buffer_.get(), buffer_.get() + size_);
  }

  std::string error;  // cause of the first failed write

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    const auto room = static_cast<std::streamsize>(epptr() - pptr());
    if (count <= room) {
      std::memcpy(pptr(), data, static_cast<size_t>(count));
      pbump(static_cast<int>(count));
      return count;
    }
    // Larger than what is left: send the buffer, then the block itself when it
    // would not fit either, so a big batch costs one copy at most.
    if (!drain()) return 0;
    if (count >= static_cast<std::streamsize>(size_)) {
      return write_all(data, static_cast<size_t>(count)) ? count : 0;
    }
    std::memcpy(pptr(), data, static_cast<size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const size_t pending = static_cast<size_t>(pptr() - pbase());
    if (!write_all(pbase(), pending)) return false;
    setp(buffer_.get(), buffer_.get() + size_);
    return true;
  }

  bool write_all(const char* data, size_t count) {
    if (!error.empty()) return false;
    while (count > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
      }
      data += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  size_t size_;
  std::unique_ptr<char[]> buffer_;
};

// Never freed: std::cout is flushed at process exit, after every other static
// object may be gone, and must still find its buffer.
fd_output_buffer* installed = nullptr;

}  // namespace

void install_stdout_buffer(size_t bytes) {
  std::ios_base::sync_with_stdio(false);
  // Standard error is tied to std::cout by default, so every message would
  // flush it, from whichever thread speaks and without the output lock.
  std::cerr.tie(nullptr);
  if (installed) return;
  installed = new fd_output_buffer(bytes);
  std::cout.rdbuf(installed);
}

std::string stdout_write_error() { return installed ? installed->error : std::string(); }
