// Reads an index file written by gzip_block_writer with the inflate spread
// over several threads. The writer ends every block but the last with a sync
// flush (an empty stored block, 00 00 FF FF, byte-aligned), and each block is
// compressed on its own, so the file can be cut after each such marker and the
// pieces inflated apart. The file itself carries no table of the pieces: a
// marker may also occur by chance inside compressed data, so a piece counts
// only when it inflates, on its own, to exactly the block size of the first
// piece and ends exactly at its marker; the pieces' CRCs, combined, and the
// total length must match the gzip trailer. After the first, a piece is a run
// of such blocks, inflated one after another by one task.
//
// A marker that occurs by chance cuts a block in two, and neither part
// inflates on its own: that piece is then inflated on the caller's thread
// from its start, on past the chance marker, up to the next block end where a
// queued piece begins; the pieces from there on go on in parallel (and a
// chance marker in the first block only makes the first piece longer).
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class work_pool;

// A vector of bytes whose growth leaves the new bytes unset: inflate output
// is written over at once, so zeroing it first would only cost time.
template <typename T>
struct uninitialised_allocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using byte_buffer = std::vector<uint8_t, uninitialised_allocator<uint8_t>>;

// What a pool thread works out about a piece right after inflating it, handed
// to the caller with the piece (see gzip_block_reader::inspect_pieces).
struct piece_note {
  virtual ~piece_note() = default;
};

class gzip_block_reader {
 public:
  static constexpr size_t MAX_FIELD = 64;  // most bytes fill() may ask for

  using piece_inspector = std::function<std::unique_ptr<piece_note>(const uint8_t* data, size_t len)>;

  // A stretch of the stream handed out whole: the rest of the current piece,
  // then one piece after another. keep holds the bytes for as long as the
  // caller needs them (pool tasks included).
  struct chunk {
    const uint8_t* data = nullptr;
    size_t len = 0;
    std::unique_ptr<piece_note> note;  // null when not inspected (or the rest of a piece)
    std::shared_ptr<const void> keep;
  };

  // The reader of path on threads threads (at least 2 to be worth it), or
  // null when the file is not one to read this way (or cannot be opened).
  // Each pool task inflates about piece_bytes of output (whole blocks, at
  // least one).
  static constexpr size_t PIECE_BYTES = size_t{1} << 20;
  static std::unique_ptr<gzip_block_reader> open(const std::string& path, unsigned threads,
                                                 size_t piece_bytes = PIECE_BYTES);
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

  // Pieces inflated on the pool from now on are given to inspector on the
  // same thread (it must not throw); its note comes with the piece's chunk.
  // Pieces inflated before, or on the caller's thread, have none.
  void inspect_pieces(piece_inspector inspector);
  // The next stretch of the stream in place of fill()/consume(); false when
  // nothing is left or the stream fails (at_end() tells which).
  bool next_chunk(chunk& out);
  // The threads that inflate, for the caller's own work on the pieces.
  work_pool& pool() { return *pool_; }

  // The writer's blocks inflated on the pool, and whether the rest went to
  // the caller's thread (for the tests).
  uint64_t parallel_pieces() const { return parallel_pieces_; }
  uint64_t mended_pieces() const { return mended_pieces_; }  // inflated past a chance marker
  bool went_serial() const { return serial_ != nullptr; }

 private:
  // A run of the writer's blocks, inflated one after another by one task
  // (fewer, larger tasks: less waking of threads per byte).
  struct piece {
    uint64_t offset = 0;        // in the file
    uint64_t length = 0;        // compressed bytes, the markers included
    bool last = false;          // its last block runs to the trailer
    std::vector<uint64_t> block_ends;  // file offset after each marker
    byte_buffer out;            // MAX_FIELD bytes of room in front, then the data
    size_t out_len = 0;
    uint64_t in_end = 0;        // file offset after the compressed bytes the inflate took
    uint32_t crc = 0;
    bool ok = false;
    bool done = false;          // guarded by lock_
    std::unique_ptr<piece_note> note;
  };

  gzip_block_reader(int fd, uint64_t file_size, unsigned threads, size_t piece_bytes);
  bool start();
  void scan(uint64_t piece_start);       // the scanning thread: cuts pieces at the markers the pool finds, queues their inflate
  void inflate_piece(piece& p);          // on the pool
  bool refill(size_t n);
  bool next_piece();                     // the next piece's data in place of the current one's
  bool mend(piece& p);                   // p inflated here, past chance markers, up to a queued piece
  bool resume_at(uint64_t offset);       // a queued piece begins at offset: the ones before it dropped
  void drop_queue();                     // the scanner stopped, the queued pieces gone
  bool start_serial(uint64_t offset);    // the rest of the stream on this thread
  bool serial_next(byte_buffer& out, size_t& out_len);
  bool check_trailer(uint64_t offset);

  int fd_;
  uint64_t file_size_;
  uint64_t block_size_ = 0;              // the first piece's size
  size_t piece_bytes_;
  size_t batch_blocks_ = 1;              // blocks per piece after the first
  std::unique_ptr<work_pool> pool_;
  std::thread scanner_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<piece>> queue_;  // in file order (guarded by lock_)
  bool scan_done_ = false;                    // guarded by lock_
  bool stop_ = false;                         // guarded by lock_
  size_t max_queued_;

  std::shared_ptr<const piece_inspector> inspector_;  // guarded by lock_

  std::shared_ptr<piece> current_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool finished_ = false;   // the last data has been handed out
  bool failed_ = false;
  bool clean_end_ = false;  // the trailer matched
  uint32_t crc_ = 0;        // of everything handed out
  uint64_t total_ = 0;
  uint64_t parallel_pieces_ = 0;
  uint64_t mended_pieces_ = 0;
  std::vector<uint8_t> window_;  // the last 32 KiB handed out, for a serial continuation

  struct serial_state;
  std::unique_ptr<serial_state> serial_;
};

// Threads the aligner's index load inflates on (0 or 1: zlib on one thread):
// the processors, at most 8, unless set.
unsigned index_load_threads();
unsigned index_load_threads_default();
void set_index_load_threads(unsigned threads);
// Output bytes per inflate task of the index load (gzip_block_reader::open).
size_t index_load_piece_bytes();
void set_index_load_piece_bytes(size_t bytes);
