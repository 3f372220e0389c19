// Reads an index file written by gzip_block_writer with the inflate spread
// over several threads. The writer ends every block but the last with a sync
// flush (an empty stored block, 00 00 FF FF, byte-aligned), and each block is
// compressed on its own, so the file can be cut after each such marker and the
// pieces inflated apart. The file itself carries no table of the pieces: a
// marker may also occur by chance inside compressed data, so a piece counts
// only when it inflates, on its own, to exactly the block size of the first
// piece and ends exactly at its marker; the pieces' CRCs, combined, and the
// total length must match the gzip trailer.
//
// A file whose start does not look like the writer's (another gzip header,
// a first piece that is not one whole block: a file written by gzip or pigz)
// is not taken at all (open() gives nothing; read it with zlib). When a later
// piece does not inflate on its own, the rest of the stream is inflated on
// the caller's thread from that piece on, with the last 32 KiB as dictionary,
// so any valid stream is still read whole.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class work_pool;

class gzip_block_reader {
 public:
  static constexpr size_t MAX_FIELD = 64;  // most bytes fill() may ask for

  // The reader of path on threads threads (at least 2 to be worth it), or
  // null when the file is not one to read this way (or cannot be opened).
  static std::unique_ptr<gzip_block_reader> open(const std::string& path, unsigned threads);
  ~gzip_block_reader();
  gzip_block_reader(const gzip_block_reader&) = delete;
  gzip_block_reader& operator=(const gzip_block_reader&) = delete;

  // As gz_read_ahead: at least n bytes (n <= MAX_FIELD) readable at data();
  // false when the stream ends or fails first.
  bool fill(size_t n) { return static_cast<size_t>(end_ - next_) >= n || refill(n); }
  const char* data() const { return next_; }
  size_t available() const { return static_cast<size_t>(end_ - next_); }
  void consume(size_t n) { next_ += n; }
  // Exactly n bytes into out; false when the stream ends or fails first.
  bool read(void* out, size_t n);
  // Nothing left, and the stream ended with a trailer that matches what was read.
  bool at_end();

  // Pieces inflated on the pool and on the caller's thread (for the tests).
  uint64_t parallel_pieces() const { return parallel_pieces_; }
  bool went_serial() const { return serial_ != nullptr; }

 private:
  struct piece {
    uint64_t offset = 0;        // in the file
    uint64_t length = 0;        // compressed bytes, the marker included
    bool last = false;          // runs to the trailer
    std::vector<uint8_t> out;   // MAX_FIELD bytes of room in front, then the data
    size_t out_len = 0;
    uint64_t in_used = 0;       // compressed bytes the inflate took
    uint32_t crc = 0;
    bool ok = false;
    bool done = false;          // guarded by lock_
  };

  gzip_block_reader(int fd, uint64_t file_size, unsigned threads);
  bool start();
  void scan(uint64_t piece_start);       // the scanning thread: cuts pieces, queues their inflate
  void inflate_piece(piece& p) const;    // on the pool
  bool refill(size_t n);
  bool next_piece();                     // the next piece's data in place of the current one's
  bool start_serial(uint64_t offset);    // the rest of the stream on this thread
  bool serial_next(std::vector<uint8_t>& out, size_t& out_len);
  bool check_trailer(uint64_t offset);

  int fd_;
  uint64_t file_size_;
  uint64_t block_size_ = 0;              // the first piece's size
  std::unique_ptr<work_pool> pool_;
  std::thread scanner_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<piece>> queue_;  // in file order (guarded by lock_)
  bool scan_done_ = false;                    // guarded by lock_
  bool stop_ = false;                         // guarded by lock_
  size_t max_queued_;

  std::unique_ptr<piece> current_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool finished_ = false;   // the last data has been handed out
  bool failed_ = false;
  bool clean_end_ = false;  // the trailer matched
  uint32_t crc_ = 0;        // of everything handed out
  uint64_t total_ = 0;
  uint64_t parallel_pieces_ = 0;
  std::vector<uint8_t> window_;  // the last 32 KiB handed out, for a serial continuation

  struct serial_state;
  std::unique_ptr<serial_state> serial_;
};

// Threads the aligner's index load inflates on (0 or 1: zlib on one thread):
// the processors, at most 8, unless set.
unsigned index_load_threads();
unsigned index_load_threads_default();
void set_index_load_threads(unsigned threads);
