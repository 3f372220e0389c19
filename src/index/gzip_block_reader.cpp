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

std::atomic<unsigned> load_threads{0};
std::atomic<bool> load_threads_set{false};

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

void set_index_load_threads(unsigned threads) {
  load_threads.store(threads);
  load_threads_set.store(true);
}

struct gzip_block_reader::serial_state {
  z_stream strm{};
  bool ready = false;
  uint64_t offset = 0;  // next file byte to feed
  std::vector<uint8_t> in = std::vector<uint8_t>(size_t{1} << 18);
  ~serial_state() {
    if (ready) inflateEnd(&strm);
  }
};

std::unique_ptr<gzip_block_reader> gzip_block_reader::open(const std::string& path, unsigned threads) {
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
  std::unique_ptr<gzip_block_reader> reader(new gzip_block_reader(fd, static_cast<uint64_t>(st.st_size), threads));
  try {
    if (!reader->start()) return nullptr;
  } catch (const std::exception&) {
    return nullptr;  // no memory or no thread: zlib on one thread instead
  }
  return reader;
}

gzip_block_reader::gzip_block_reader(int fd, uint64_t file_size, unsigned threads)
    : fd_(fd), file_size_(file_size), max_queued_(32 * static_cast<size_t>(threads)) {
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
  for (;;) {
    const size_t before = bytes.size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(SCAN_CHUNK, data_end - at));
    if (n == 0) break;
    bytes.resize(before + n);
    if (!pread_all(fd_, bytes.data() + before, n, at)) return false;
    at += n;
    marker = find_marker(bytes.data(), before >= 3 ? before - 3 : 0, bytes.size());
    if (marker != bytes.size() || bytes.size() > MAX_BLOCK) break;
  }
  if (bytes.size() > MAX_BLOCK && marker == bytes.size()) return false;
  auto first = std::make_unique<piece>();
  first->offset = HEADER_BYTES;
  first->last = marker == bytes.size();
  first->length = first->last ? bytes.size() : marker + MARKER_BYTES;
  bytes.resize(first->length);
  if (!first->last) bytes.insert(bytes.end(), FINAL_EMPTY_BLOCK, FINAL_EMPTY_BLOCK + 2);
  first->out.resize(MAX_FIELD + MAX_BLOCK);
  size_t in_used = 0, out_len = 0;
  const libdeflate_result r = libdeflate_deflate_decompress_ex(
      thread_decompressor(), bytes.data(), bytes.size(), first->out.data() + MAX_FIELD, MAX_BLOCK, &in_used, &out_len);
  if (r != LIBDEFLATE_SUCCESS || (!first->last && (in_used != bytes.size() || out_len == 0))) return false;
  block_size_ = first->last ? std::max<uint64_t>(out_len, 1) : out_len;
  first->out.resize(MAX_FIELD + out_len);
  first->out_len = out_len;
  first->in_used = in_used;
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

void gzip_block_reader::inflate_piece(piece& p) const {
  std::vector<uint8_t> in(p.length + (p.last ? 0 : 2));
  p.ok = false;
  if (!pread_all(fd_, in.data(), p.length, p.offset)) return;
  if (!p.last) std::memcpy(in.data() + p.length, FINAL_EMPTY_BLOCK, 2);
  try {
    p.out.resize(MAX_FIELD + block_size_);
  } catch (const std::bad_alloc&) {
    return;
  }
  size_t in_used = 0, out_len = 0;
  const libdeflate_result r = libdeflate_deflate_decompress_ex(thread_decompressor(), in.data(), in.size(),
                                                               p.out.data() + MAX_FIELD, block_size_, &in_used, &out_len);
  if (r != LIBDEFLATE_SUCCESS) return;
  if (!p.last && (in_used != in.size() || out_len != block_size_)) return;
  p.out_len = out_len;
  p.in_used = in_used;
  p.crc = libdeflate_crc32(0, p.out.data() + MAX_FIELD, out_len);
  p.ok = true;
}

void gzip_block_reader::scan(uint64_t piece_start) {
  const uint64_t data_end = file_size_ - TRAILER_BYTES;
  // Compressed bytes from piece_start on are read in chunks; a marker may
  // straddle two of them.
  std::vector<uint8_t> chunk(SCAN_CHUNK + MARKER_BYTES);
  uint64_t chunk_start = piece_start;
  size_t carried = 0;
  auto queue_piece = [&](uint64_t offset, uint64_t length, bool last) {
    auto p = std::make_unique<piece>();
    p->offset = offset;
    p->length = length;
    p->last = last;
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
  bool running = true;
  while (running && chunk_start + carried < data_end) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(SCAN_CHUNK, data_end - chunk_start - carried));
    if (!pread_all(fd_, chunk.data() + carried, n, chunk_start + carried)) break;
    const size_t len = carried + n;
    for (size_t from = 0;;) {
      const size_t m = find_marker(chunk.data(), from, len);
      if (m == len) break;
      const uint64_t end = chunk_start + m + MARKER_BYTES;
      if (!queue_piece(piece_start, end - piece_start, false)) {
        running = false;
        break;
      }
      piece_start = end;
      from = m + MARKER_BYTES;
      if (from + 2 > len) break;
    }
    // Keep the last three bytes (a marker's start) unless they lie before the piece.
    const size_t keep = std::min<size_t>(3, len);
    const uint64_t keep_from = std::max<uint64_t>(chunk_start + len - keep, piece_start);
    carried = static_cast<size_t>(chunk_start + len - keep_from);
    std::memmove(chunk.data(), chunk.data() + (keep_from - chunk_start), carried);
    chunk_start = keep_from;
  }
  if (running && piece_start <= data_end) queue_piece(piece_start, data_end - piece_start, true);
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

bool gzip_block_reader::start_serial(uint64_t offset) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (scanner_.joinable()) scanner_.join();
  pool_.reset();
  {
    const std::lock_guard<std::mutex> guard(lock_);
    queue_.clear();
  }
  if (block_size_ >= WINDOW && current_ && current_->out_len >= WINDOW) {
    const uint8_t* data = current_->out.data() + MAX_FIELD;
    window_.assign(data + current_->out_len - WINDOW, data + current_->out_len);
  }
  serial_ = std::make_unique<serial_state>();
  if (inflateInit2(&serial_->strm, -15) != Z_OK) return false;
  serial_->ready = true;
  serial_->offset = offset;
  if (!window_.empty() &&
      inflateSetDictionary(&serial_->strm, window_.data(), static_cast<uInt>(window_.size())) != Z_OK)
    return false;
  return true;
}

bool gzip_block_reader::serial_next(std::vector<uint8_t>& out, size_t& out_len) {
  serial_state& s = *serial_;
  out.resize(MAX_FIELD + SERIAL_OUT);
  s.strm.next_out = out.data() + MAX_FIELD;
  s.strm.avail_out = static_cast<uInt>(SERIAL_OUT);
  for (;;) {
    if (s.strm.avail_in == 0) {
      const uint64_t left = file_size_ - s.offset;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(s.in.size(), left));
      if (n == 0) return false;  // cut short
      if (!pread_all(fd_, s.in.data(), n, s.offset)) return false;
      s.offset += n;
      s.strm.next_in = s.in.data();
      s.strm.avail_in = static_cast<uInt>(n);
    }
    const int rc = inflate(&s.strm, Z_NO_FLUSH);
    out_len = SERIAL_OUT - s.strm.avail_out;
    if (rc == Z_STREAM_END) {
      crc_ = static_cast<uint32_t>(crc32(crc_, out.data() + MAX_FIELD, static_cast<uInt>(out_len)));
      total_ += out_len;
      finished_ = true;
      clean_end_ = check_trailer(s.offset - s.strm.avail_in);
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
  std::unique_ptr<piece> p;
  if (!serial_) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return (!queue_.empty() && queue_.front()->done) || (queue_.empty() && scan_done_); });
    if (queue_.empty()) return false;
    p = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    changed_.notify_all();
    if (!p->ok && !start_serial(p->offset)) return false;
  }
  if (serial_) {
    p = std::make_unique<piece>();
    if (!serial_next(p->out, p->out_len)) return false;
  } else {
    ++parallel_pieces_;
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, p->crc, static_cast<z_off_t>(p->out_len)));
    total_ += p->out_len;
    if (p->last) {
      finished_ = true;
      clean_end_ = check_trailer(p->offset + p->in_used);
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
