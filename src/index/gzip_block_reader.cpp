#include "index/gzip_block_reader.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

#include "index/work_pool.hpp"

namespace {

// The header gzip_block_writer writes: deflate, no flags, no time, Unix.
constexpr uint8_t WRITER_HEADER[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
constexpr size_t HEADER_BYTES = sizeof WRITER_HEADER;
constexpr size_t TRAILER_BYTES = 8;
// The empty stored block of a sync flush, and a final empty block (fixed
// Huffman codes, end of block at once) that makes a piece a whole stream.
constexpr uint8_t FINAL_EMPTY_BLOCK[2] = {0x03, 0x00};
constexpr size_t MARKER_BYTES = 4;
// Larger first pieces are not taken for the writer's blocks.
constexpr uint64_t MAX_BLOCK = uint64_t{16} << 20;
constexpr size_t SCAN_CHUNK = size_t{4} << 20;
constexpr size_t WINDOW = size_t{1} << 15;  // deflate's back-reference reach
constexpr size_t SERIAL_OUT = size_t{1} << 20;
// Output a mend may reach before the rest goes to one thread instead.
constexpr size_t MEND_LIMIT = size_t{64} << 20;

std::atomic<unsigned> load_threads{0};
std::atomic<bool> load_threads_set{false};
std::atomic<size_t> load_piece_bytes{gzip_block_reader::PIECE_BYTES};

// Start of the first 00 00 FF FF in [from, end) of data, or end.
size_t find_marker(const uint8_t* data, size_t from, size_t end) {
  for (size_t i = from + 2; i + 1 < end;) {
    const void* ff = std::memchr(data + i, 0xff, end - 1 - i);
    if (!ff) return end;
    const size_t j = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
    if (data[j + 1] == 0xff && data[j - 1] == 0 && data[j - 2] == 0) return j - 2;
    i = j + 1;
  }
  return end;
}

bool pread_all(int fd, void* out, size_t n, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

struct decompressor_deleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, decompressor_deleter> d(libdeflate_alloc_decompressor());
  return d.get();
}

}  // namespace

unsigned index_load_threads_default() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

unsigned index_load_threads() { return load_threads_set.load() ? load_threads.load() : index_load_threads_default(); }

size_t index_load_piece_bytes() { return load_piece_bytes.load(); }

void set_index_load_piece_bytes(size_t bytes) { load_piece_bytes.store(bytes); }

void set_index_load_threads(unsigned threads) {
  load_threads.store(threads);
  load_threads_set.store(true);
}

// A raw inflate fed from the file, on the caller's thread.
struct gzip_block_reader::serial_state {
  z_stream strm{};
  bool ready = false;
  uint64_t offset = 0;  // next file byte to feed
  std::vector<uint8_t> in = std::vector<uint8_t>(size_t{1} << 18);
  ~serial_state() {
    if (ready) inflateEnd(&strm);
  }
  // Raw deflate from the file offset at on; false when zlib cannot start.
  bool begin(uint64_t at) {
    ready = inflateInit2(&strm, -15) == Z_OK;
    offset = at;
    return ready;
  }
  // Once the input is used up, the next bytes of the file; false at its end
  // or on a read error.
  bool feed(int fd, uint64_t file_size) {
    if (strm.avail_in > 0) return true;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), file_size - offset));
    if (n == 0 || !pread_all(fd, in.data(), n, offset)) return false;
    offset += n;
    strm.next_in = in.data();
    strm.avail_in = static_cast<uInt>(n);
    return true;
  }
  // File offset of the next byte inflate will take.
  uint64_t taken_to() const { return offset - strm.avail_in; }
};

std::unique_ptr<gzip_block_reader> gzip_block_reader::open(const std::string& path, unsigned threads,
                                                           size_t piece_bytes) {
  if (threads < 2) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  uint8_t header[HEADER_BYTES];
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < HEADER_BYTES + TRAILER_BYTES + 2 ||
      !pread_all(fd, header, sizeof header, 0) || std::memcmp(header, WRITER_HEADER, sizeof header) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<gzip_block_reader> reader(new gzip_block_reader(fd, static_cast<uint64_t>(st.st_size), threads, piece_bytes));
  try {
    if (!reader->start()) return nullptr;
  } catch (const std::exception&) {
    return nullptr;  // no memory or no thread: zlib on one thread instead
  }
  return reader;
}

gzip_block_reader::gzip_block_reader(int fd, uint64_t file_size, unsigned threads, size_t piece_bytes)
    : fd_(fd), file_size_(file_size), piece_bytes_(piece_bytes), max_queued_(4 * static_cast<size_t>(threads)) {
  pool_ = std::make_unique<work_pool>(threads);
}

gzip_block_reader::~gzip_block_reader() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (scanner_.joinable()) scanner_.join();
  pool_.reset();  // the queued inflates finish before the pieces go
  ::close(fd_);
}

bool gzip_block_reader::start() {
  // The first piece, inflated here: it decides whether the file is the
  // writer's and gives the block size.
  const uint64_t data_end = file_size_ - TRAILER_BYTES;
  std::vector<uint8_t> bytes;
  uint64_t at = HEADER_BYTES;
  size_t marker = 0;
  auto first = std::make_unique<piece>();
  first->offset = HEADER_BYTES;
  first->out.resize(MAX_FIELD + MAX_BLOCK);
  std::vector<uint8_t> trial;
  size_t in_used = 0, out_len = 0;
  size_t look_from = 0;
  for (;;) {
    // The first marker from look_from on, reading on as far as it takes.
    for (;;) {
      marker = find_marker(bytes.data(), look_from, bytes.size());
      if (marker != bytes.size() || bytes.size() > MAX_BLOCK) break;
      const size_t before = bytes.size();
      const size_t n = static_cast<size_t>(std::min<uint64_t>(SCAN_CHUNK, data_end - at));
      if (n == 0) break;
      bytes.resize(before + n);
      if (!pread_all(fd_, bytes.data() + before, n, at)) return false;
      at += n;
      look_from = before >= 3 ? before - 3 : 0;
    }
    if (marker > MAX_BLOCK || (bytes.size() > MAX_BLOCK && marker == bytes.size())) return false;
    first->last = marker == bytes.size();
    first->length = first->last ? bytes.size() : marker + MARKER_BYTES;
    trial.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first->length));
    if (!first->last) trial.insert(trial.end(), FINAL_EMPTY_BLOCK, FINAL_EMPTY_BLOCK + 2);
    const libdeflate_result r = libdeflate_deflate_decompress_ex(
        thread_decompressor(), trial.data(), trial.size(), first->out.data() + MAX_FIELD, MAX_BLOCK, &in_used, &out_len);
    if (r == LIBDEFLATE_SUCCESS && (first->last || (in_used == trial.size() && out_len > 0))) break;
    // A marker by chance inside the first block: the block runs on to a later one.
    if (first->last) return false;
    look_from = marker + MARKER_BYTES;
  }
  if (!first->last) first->block_ends.push_back(first->offset + first->length);
  block_size_ = first->last ? std::max<uint64_t>(out_len, 1) : out_len;
  batch_blocks_ = static_cast<size_t>(std::clamp<uint64_t>(piece_bytes_ / block_size_, 1, 1024));
  first->out.resize(MAX_FIELD + out_len);
  first->out_len = out_len;
  first->in_end = first->offset + in_used;
  first->crc = libdeflate_crc32(0, first->out.data() + MAX_FIELD, out_len);
  first->ok = first->done = true;
  const uint64_t next = first->offset + first->length;
  const bool more = !first->last;
  queue_.push_back(std::move(first));
  if (more) {
    scanner_ = std::thread(&gzip_block_reader::scan, this, next);
  } else {
    scan_done_ = true;
  }
  return true;
}

void gzip_block_reader::inflate_piece(piece& p) {
  thread_local std::vector<uint8_t> in;
  p.ok = false;
  const size_t blocks = p.block_ends.size() + (p.last ? 1 : 0);
  try {
    p.out.resize(MAX_FIELD + blocks * block_size_);
  } catch (const std::bad_alloc&) {
    return;
  }
  uint64_t from = p.offset;
  size_t out_at = MAX_FIELD;
  for (size_t b = 0; b < blocks; ++b) {
    const bool final_block = p.last && b + 1 == blocks;
    const uint64_t to = final_block ? p.offset + p.length : p.block_ends[b];
    const size_t length = static_cast<size_t>(to - from);
    try {
      in.resize(length + 2);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (!pread_all(fd_, in.data(), length, from)) return;
    const size_t in_len = final_block ? length : length + 2;
    if (!final_block) std::memcpy(in.data() + length, FINAL_EMPTY_BLOCK, 2);
    size_t in_used = 0, out_len = 0;
    const libdeflate_result r = libdeflate_deflate_decompress_ex(thread_decompressor(), in.data(), in_len,
                                                                 p.out.data() + out_at, block_size_, &in_used, &out_len);
    if (r != LIBDEFLATE_SUCCESS) return;
    if (!final_block && (in_used != in_len || out_len != block_size_)) return;
    if (final_block) p.in_end = from + in_used;
    out_at += out_len;
    from = to;
  }
  p.out_len = out_at - MAX_FIELD;
  p.crc = libdeflate_crc32(0, p.out.data() + MAX_FIELD, p.out_len);
  p.ok = true;
  std::shared_ptr<const piece_inspector> inspector;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    inspector = inspector_;
  }
  if (inspector) p.note = (*inspector)(p.out.data() + MAX_FIELD, p.out_len);
}

void gzip_block_reader::inspect_pieces(piece_inspector inspector) {
  auto shared = std::make_shared<const piece_inspector>(std::move(inspector));
  const std::lock_guard<std::mutex> guard(lock_);
  inspector_ = std::move(shared);
}

bool gzip_block_reader::next_chunk(chunk& out) {
  out = chunk{};
  if (available() == 0) {
    if (finished_ || failed_) return false;
    if (!next_piece()) {
      failed_ = true;
      return false;
    }
    out.note = std::move(current_->note);
  }
  out.data = reinterpret_cast<const uint8_t*>(next_);
  out.len = available();
  out.keep = current_;
  next_ = end_;
  return true;
}

namespace {

// Starts of the markers that begin in [from, to) of the file, each wholly
// before data_end, in order; false when the file cannot be read.
bool markers_in(int fd, uint64_t from, uint64_t to, uint64_t data_end, std::vector<uint64_t>& out) {
  thread_local std::vector<uint8_t> bytes;
  const uint64_t read_to = std::min(to + MARKER_BYTES - 1, data_end);
  const size_t n = static_cast<size_t>(read_to - from);
  bytes.resize(n);
  if (!pread_all(fd, bytes.data(), n, from)) return false;
  for (size_t at = 0;;) {
    const size_t m = find_marker(bytes.data(), at, n);
    if (m == n || from + m >= to) return true;
    out.push_back(from + m);
    at = m + MARKER_BYTES;
  }
}

}  // namespace

void gzip_block_reader::scan(uint64_t piece_start) {
  const uint64_t data_end = file_size_ - TRAILER_BYTES;
  std::vector<uint64_t> ends;  // of the blocks gathered for the next piece
  auto queue_piece = [&](uint64_t offset, uint64_t length, bool last) {
    auto p = std::make_unique<piece>();
    p->offset = offset;
    p->length = length;
    p->last = last;
    p->block_ends.swap(ends);
    piece* raw = p.get();
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stop_ || queue_.size() < max_queued_; });
      if (stop_) return false;
      queue_.push_back(std::move(p));
    }
    pool_->submit([this, raw] {
      inflate_piece(*raw);
      const std::lock_guard<std::mutex> guard(lock_);
      raw->done = true;
      changed_.notify_all();
    });
    return true;
  };
  // The markers are looked for on the pool, a segment of the file per task
  // and a few segments ahead; the pieces are cut from them in order here.
  struct segment {
    std::vector<uint64_t> markers;
    bool ok = false;
    bool done = false;  // guarded by lock_
  };
  std::deque<std::shared_ptr<segment>> segments;
  uint64_t next_segment = piece_start;
  const size_t ahead = 2 * static_cast<size_t>(std::max(1u, pool_->size()));
  auto launch = [&] {
    while (segments.size() < ahead && next_segment < data_end) {
      auto seg = std::make_shared<segment>();
      const uint64_t from = next_segment, to = std::min<uint64_t>(from + SCAN_CHUNK, data_end);
      next_segment = to;
      segments.push_back(seg);
      pool_->submit([this, seg, from, to, data_end] {
        bool ok = false;
        try {
          ok = markers_in(fd_, from, to, data_end, seg->markers);
        } catch (const std::bad_alloc&) {
        }
        const std::lock_guard<std::mutex> guard(lock_);
        seg->ok = ok;
        seg->done = true;
        changed_.notify_all();
      });
    }
  };
  bool running = true;
  try {
    launch();
    while (running && !segments.empty()) {
      std::shared_ptr<segment> seg = segments.front();
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return stop_ || seg->done; });
        if (stop_) {
          running = false;
          break;
        }
      }
      segments.pop_front();
      if (!seg->ok) break;
      launch();
      for (const uint64_t m : seg->markers) {
        const uint64_t end = m + MARKER_BYTES;
        if (m < (ends.empty() ? piece_start : ends.back())) continue;
        ends.push_back(end);
        if (ends.size() < batch_blocks_) continue;
        if (!queue_piece(piece_start, end - piece_start, false)) {
          running = false;
          break;
        }
        piece_start = end;
      }
    }
  } catch (const std::exception&) {
    // No memory for another segment: what is left goes as one last piece.
  }
  if (running && piece_start <= data_end) {
    // The blocks gathered, then the last one, which runs to the trailer.
    queue_piece(piece_start, data_end - piece_start, true);
  }
  // The segment tasks still queued read into their own segments only.
  const std::lock_guard<std::mutex> guard(lock_);
  scan_done_ = true;
  changed_.notify_all();
}

bool gzip_block_reader::check_trailer(uint64_t offset) {
  uint8_t t[TRAILER_BYTES];
  if (offset + TRAILER_BYTES > file_size_ || !pread_all(fd_, t, sizeof t, offset)) return false;
  uint32_t crc = 0, size = 0;
  std::memcpy(&crc, t, 4);
  std::memcpy(&size, t + 4, 4);
  if (crc != crc_ || size != static_cast<uint32_t>(total_)) return false;
  // Another gzip member after this one is more data (zlib would read it
  // on); anything else is ignored, as zlib does.
  uint8_t magic[2];
  if (offset + TRAILER_BYTES + 2 <= file_size_ && pread_all(fd_, magic, 2, offset + TRAILER_BYTES) &&
      magic[0] == 0x1f && magic[1] == 0x8b)
    return false;
  return true;
}

bool gzip_block_reader::resume_at(uint64_t offset) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    // Pieces before offset lie in what was mended (cut at chance markers, or
    // inflated already): dropped once their inflates are done with them,
    // which also leaves the scanner room to cut on.
    size_t before = 0;
    while (before < queue_.size() && queue_[before]->offset < offset) ++before;
    if (before > 0) {
      changed_.wait(guard, [&] {
        return std::all_of(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(before),
                           [](const std::unique_ptr<piece>& q) { return q->done; });
      });
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(before));
      changed_.notify_all();
    }
    if (!queue_.empty()) return queue_.front()->offset == offset;
    if (scan_done_ || stop_) return false;
    changed_.wait(guard);  // the scanner has not cut that far yet
  }
}

void gzip_block_reader::drop_queue() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (scanner_.joinable()) scanner_.join();
  // The inflates already queued finish before their pieces go; the pool
  // itself stays for the caller's tasks.
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] {
    return std::all_of(queue_.begin(), queue_.end(), [](const std::unique_ptr<piece>& q) { return q->done; });
  });
  queue_.clear();
}

bool gzip_block_reader::mend(piece& p) {
  // The writer's blocks start afresh, so no dictionary: where this fails
  // the file is not the writer's after all, and start_serial takes over.
  serial_state st;
  if (!st.begin(p.offset)) return false;
  z_stream& s = st.strm;
  const uint64_t past_piece = p.offset + p.length;
  byte_buffer out;
  size_t out_len = 0;
  try {
    out.resize(MAX_FIELD + std::max<size_t>(static_cast<size_t>(block_size_), SERIAL_OUT));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (;;) {
    if (!st.feed(fd_, file_size_)) return false;
    if (MAX_FIELD + out_len == out.size()) {
      if (out_len >= MEND_LIMIT) return false;
      try {
        out.resize(MAX_FIELD + 2 * out_len);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    s.next_out = out.data() + MAX_FIELD + out_len;
    s.avail_out = static_cast<uInt>(out.size() - MAX_FIELD - out_len);
    const uInt room = s.avail_out;
    // Stops at each deflate block's end, so the block ends are seen.
    const int rc = inflate(&s, Z_BLOCK);
    out_len += room - s.avail_out;
    const uint64_t at = st.taken_to();
    if (rc == Z_STREAM_END) {
      p.last = true;
      p.in_end = at;
      drop_queue();  // whatever was cut after the chance marker
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    // Between two blocks, byte-aligned, past the piece's own end, and not
    // after the final block: where the next good piece may begin.
    const bool between_blocks = (s.data_type & (128 | 64 | 63)) == 128;
    if (between_blocks && at >= past_piece && resume_at(at)) {
      p.last = false;
      break;
    }
  }
  out.resize(MAX_FIELD + out_len);
  p.out.swap(out);
  p.out_len = out_len;
  p.block_ends.clear();
  p.crc = libdeflate_crc32(0, p.out.data() + MAX_FIELD, out_len);
  p.ok = true;
  p.note.reset();
  return true;
}

bool gzip_block_reader::start_serial(uint64_t offset) {
  drop_queue();
  if (block_size_ >= WINDOW && current_ && current_->out_len >= WINDOW) {
    const uint8_t* data = current_->out.data() + MAX_FIELD;
    window_.assign(data + current_->out_len - WINDOW, data + current_->out_len);
  }
  serial_ = std::make_unique<serial_state>();
  if (!serial_->begin(offset)) return false;
  if (!window_.empty() &&
      inflateSetDictionary(&serial_->strm, window_.data(), static_cast<uInt>(window_.size())) != Z_OK)
    return false;
  return true;
}

bool gzip_block_reader::serial_next(byte_buffer& out, size_t& out_len) {
  serial_state& s = *serial_;
  out.resize(MAX_FIELD + SERIAL_OUT);
  s.strm.next_out = out.data() + MAX_FIELD;
  s.strm.avail_out = static_cast<uInt>(SERIAL_OUT);
  for (;;) {
    if (!s.feed(fd_, file_size_)) return false;  // cut short, or unreadable
    const int rc = inflate(&s.strm, Z_NO_FLUSH);
    out_len = SERIAL_OUT - s.strm.avail_out;
    if (rc == Z_STREAM_END) {
      crc_ = static_cast<uint32_t>(crc32(crc_, out.data() + MAX_FIELD, static_cast<uInt>(out_len)));
      total_ += out_len;
      finished_ = true;
      clean_end_ = check_trailer(s.taken_to());
      return true;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (s.strm.avail_out == 0) {
      crc_ = static_cast<uint32_t>(crc32(crc_, out.data() + MAX_FIELD, static_cast<uInt>(out_len)));
      total_ += out_len;
      return true;
    }
  }
}

bool gzip_block_reader::next_piece() {
  std::shared_ptr<piece> p;
  bool mended = false;
  if (!serial_) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return (!queue_.empty() && queue_.front()->done) || (queue_.empty() && scan_done_); });
    if (queue_.empty()) return false;
    p = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    changed_.notify_all();
    if (!p->ok) {
      if (mend(*p)) {
        ++mended_pieces_;
        mended = true;
      } else if (!start_serial(p->offset)) {
        return false;
      }
    }
  }
  if (serial_) {
    p = std::make_shared<piece>();
    if (!serial_next(p->out, p->out_len)) return false;
  } else {
    if (!mended) parallel_pieces_ += p->block_ends.size() + (p->last ? 1 : 0);  // the writer's blocks
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, p->crc, static_cast<z_off_t>(p->out_len)));
    total_ += p->out_len;
    if (p->last) {
      finished_ = true;
      clean_end_ = check_trailer(p->in_end);
    }
  }
  // What a serial continuation would need as its dictionary.
  // (Whole blocks of 32 KiB or more are kept as the previous piece instead.)
  const uint8_t* data = p->out.data() + MAX_FIELD;
  if (!serial_ && block_size_ < WINDOW) {
    window_.insert(window_.end(), data, data + p->out_len);
    if (window_.size() > WINDOW) window_.erase(window_.begin(), window_.end() - WINDOW);
  }
  const size_t left = available();
  char* start = reinterpret_cast<char*>(p->out.data()) + MAX_FIELD - left;
  if (left > 0) std::memcpy(start, next_, left);
  current_ = std::move(p);
  next_ = start;
  end_ = reinterpret_cast<char*>(current_->out.data()) + MAX_FIELD + current_->out_len;
  return true;
}

bool gzip_block_reader::refill(size_t n) {
  while (available() < n) {
    if (finished_ || failed_) return false;
    if (!next_piece()) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool gzip_block_reader::read(void* out, size_t n) {
  auto* to = static_cast<char*>(out);
  while (n > 0) {
    if (available() == 0 && !refill(1)) return false;
    const size_t piece = std::min(n, available());
    std::memcpy(to, next_, piece);
    consume(piece);
    to += piece;
    n -= piece;
  }
  return true;
}

bool gzip_block_reader::at_end() {
  if (available() > 0) return false;
  if (!finished_ && refill(1)) return false;
  return finished_ && clean_end_ && !failed_;
}
