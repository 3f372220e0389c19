// One standard gzip stream written to a file descriptor, compressed in
// independent blocks on several threads. Each block is a raw deflate stream
// ended by a sync flush (byte-aligned, not final), the last one by a final
// block, so the concatenation is one ordinary deflate stream that gzread, gzip
// and zcat read; the trailer's CRC is combined from the blocks' CRCs. Block
// boundaries lie at fixed offsets of the uncompressed stream (multiples of the
// block size), so the file is the same whatever the threads.
//
// The first bytes of the stream may be given last (reserve_head): the blocks
// after them are compressed as their data arrives and kept until the head is
// known, so that a writer can compress a long field while it is still
// counting what goes in front of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class block_deflater;
class work_pool;

class gzip_block_writer {
 public:
  // level and strategy as for zlib's deflateInit2 (block_deflater picks the
  // library); block_size is the amount of uncompressed data per block. The
  // first form compresses on a pool of its own (threads 1: on the calling
  // thread), the second on the given pool, which must outlive the writer.
  gzip_block_writer(int fd, int level, int strategy, unsigned threads, size_t block_size = size_t{1} << 16);
  gzip_block_writer(int fd, int level, int strategy, work_pool& pool, size_t block_size = size_t{1} << 16);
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

  // Before anything is written: the stream starts with n bytes (at most the
  // block size) that fill_head() gives later. Nothing reaches the descriptor
  // until then.
  void reserve_head(size_t n);
  // The n reserved bytes. False once any write has failed.
  bool fill_head(const void* data, size_t n);

  // Compresses what is left, writes the final block and the trailer. True when
  // every byte reached the descriptor. The descriptor stays open. A reserved
  // head must have been filled.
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
    uint32_t crc = 0;        // CRC-32 of the uncompressed data
    bool last = false;       // ends the deflate stream
    bool held = false;       // holds the unfilled head: not compressed yet
    bool drop_input = false; // free in once compressed (it waits for the head)
    bool done = false;       // compressed (guarded by mutex_)
    bool ok = true;          // deflate succeeded
  };

  void start_header();
  void submit(bool last);
  void compress_on_pool(block* b);
  void compress(block& b);
  void write_ready(bool wait_for_all);
  bool write_out(const block& b);
  bool write_all(const void* data, size_t len);
  std::unique_ptr<block> take_free_block();
  std::unique_ptr<block_deflater> take_deflater();
  void give_back_deflater(std::unique_ptr<block_deflater> deflater);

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
  uint32_t crc_ = 0;      // CRC of everything written out so far
  uint64_t total_written_blocks_ = 0;  // blocks written to the descriptor (the gzip header goes before the first)
  size_t head_len_ = 0;   // reserved head bytes not yet filled (0: none pending)
  block* head_block_ = nullptr;  // the submitted block that holds the head, if any

  std::unique_ptr<work_pool> own_pool_;
  work_pool* pool_;
  size_t max_in_flight_;  // blocks queued for compression before submit() waits

  // Blocks in stream order, waiting to be compressed or written.
  std::deque<std::unique_ptr<block>> pending_;
  std::vector<std::unique_ptr<block>> free_blocks_;
  std::mutex mutex_;
  std::condition_variable block_done_;
  size_t in_flight_ = 0;               // queued or being compressed (guarded by mutex_)
  std::vector<std::unique_ptr<block_deflater>> idle_deflaters_;  // not in use (guarded by mutex_)
};
