// One standard gzip stream written to a file descriptor, compressed in
// independent blocks on several threads. Each block is a raw deflate stream
// ended by a sync flush (byte-aligned, not final), the last one by a final
// block, so the concatenation is one ordinary deflate stream that gzread, gzip
// and zcat read; the trailer's CRC is combined from the blocks' CRCs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class gzip_block_writer {
 public:
  // level and strategy as for zlib's deflateInit2; threads 1 compresses on the
  // calling thread; block_size is the amount of uncompressed data per block.
  gzip_block_writer(int fd, int level, int strategy, unsigned threads, size_t block_size = size_t{1} << 16);
  ~gzip_block_writer();
  gzip_block_writer(const gzip_block_writer&) = delete;
  gzip_block_writer& operator=(const gzip_block_writer&) = delete;

  // Appends bytes to the stream; false once any write has failed.
  bool write(const void* data, size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (len > 0) {
      const size_t room = block_size_ - fill_;
      const size_t take = len < room ? len : room;
      std::memcpy(current_.data() + fill_, p, take);
      fill_ += take;
      p += take;
      len -= take;
      if (fill_ == block_size_) submit(false);
    }
    return !failed_;
  }

  template <typename T>
  bool write_value(const T& value) {
    return write(&value, sizeof value);
  }

  // Compresses what is left, writes the final block and the trailer. True when
  // every byte reached the descriptor. The descriptor stays open.
  bool finish();

  // False once any write has failed.
  bool ok() const { return !failed_; }
  // The system's reason for the first failed write ("" when none was seen).
  std::string finish_error() const;

  uint64_t uncompressed_size() const { return total_in_; }

 private:
  struct block {
    std::vector<uint8_t> in;   // uncompressed data
    size_t in_len = 0;         // bytes of in in use
    std::vector<uint8_t> out;  // its raw deflate form
    size_t out_len = 0;
    uint32_t crc = 0;   // CRC-32 of the uncompressed data
    bool last = false;  // ends the deflate stream
    bool done = false;  // compressed (guarded by mutex_)
    bool ok = true;     // deflate succeeded
  };

  void submit(bool last);
  void compress(block& b, void* stream);
  bool write_out(const block& b);
  bool write_all(const void* data, size_t len);
  void worker_loop();
  std::unique_ptr<block> take_free_block();

  int fd_;
  int level_;
  int strategy_;
  size_t block_size_;
  bool failed_ = false;
  int write_errno_ = 0;
  bool finished_ = false;
  std::vector<uint8_t> current_;  // block being filled
  size_t fill_ = 0;
  uint64_t total_in_ = 0;
  uint32_t crc_ = 0;  // CRC of everything written out so far

  // Blocks in stream order, waiting to be compressed or written.
  std::deque<std::unique_ptr<block>> pending_;
  std::vector<std::unique_ptr<block>> free_blocks_;
  size_t max_pending_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_done_;
  std::deque<block*> queue_;  // submitted, not yet taken by a worker
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  void* inline_stream_ = nullptr;  // compressor of the single-thread path
};
