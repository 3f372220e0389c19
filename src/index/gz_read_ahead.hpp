// Reading the rest of a gzip stream with the inflate on a second thread, so
// that decompressing the next megabytes overlaps parsing the last ones (the
// k-mer groups of a large index take about as long to parse as a third of
// their inflate). The caller sees one window of buffered bytes; a field that
// straddles two blocks is joined in front of the second. Without a thread
// (when none can be started) the same reads happen on the caller's thread.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class gz_read_ahead {
 public:
  static constexpr size_t MAX_FIELD = 64;  // most bytes fill() may ask for

  // Takes over reading from in until destroyed; in is not closed. threaded
  // false reads on the caller's thread (as when no thread can be started).
  explicit gz_read_ahead(gzFile in, size_t block_size = size_t{1} << 20, bool threaded = true);
  ~gz_read_ahead();
  gz_read_ahead(const gz_read_ahead&) = delete;
  gz_read_ahead& operator=(const gz_read_ahead&) = delete;

  // Makes at least n bytes (n <= MAX_FIELD) readable at data(); false when
  // the stream ends (or fails) first.
  bool fill(size_t n) { return static_cast<size_t>(end_ - next_) >= n || refill(n); }
  const char* data() const { return next_; }
  size_t available() const { return static_cast<size_t>(end_ - next_); }
  void consume(size_t n) { next_ += n; }

  // True when nothing is left, neither buffered nor in the stream, and the
  // stream ended cleanly (a stream cut inside its data or trailer does not).
  bool at_end();

 private:
  struct block {
    std::vector<char> bytes;  // MAX_FIELD bytes of room in front, then the data
    size_t length = 0;        // bytes of data read into it
    bool last = false;        // the read that filled it found the end of the stream (or failed)
    bool clean = false;       // when last: the stream ended cleanly
  };
  static constexpr size_t BLOCKS = 3;

  bool refill(size_t n);
  void read_into(block& b);  // one gzread into b
  void produce();            // the reading thread's loop

  gzFile in_;
  std::vector<block> blocks_;
  size_t taken_ = 0;          // blocks handed to the caller so far
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool finished_ = false;     // the caller has seen the last block
  bool clean_end_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  size_t filled_ = 0;         // blocks read so far (guarded by lock_)
  size_t released_ = 0;       // blocks the caller is done with (guarded by lock_)
  bool stop_ = false;         // the caller wants no more (guarded by lock_)
  std::thread reader_;
};
