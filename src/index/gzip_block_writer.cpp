#include "index/gzip_block_writer.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

bool init_deflate(z_stream& s, int level, int strategy) {
  s = z_stream{};
  // Negative window bits: raw deflate, the gzip wrapper is written here.
  return deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

gzip_block_writer::gzip_block_writer(int fd, int level, int strategy, unsigned threads, size_t block_size)
    : fd_(fd),
      level_(level),
      strategy_(strategy),
      block_size_(block_size),
      max_pending_(static_cast<size_t>(threads) + 2) {
  current_.resize(block_size_);
  // Magic, deflate, no flags, no time stamp, no extra flags, Unix.
  const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  if (!write_all(header, sizeof header)) failed_ = true;
  if (threads <= 1) {
    auto* s = new z_stream;
    if (!init_deflate(*s, level_, strategy_)) failed_ = true;
    inline_stream_ = s;
    return;
  }
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { worker_loop(); });
}

gzip_block_writer::~gzip_block_writer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : workers_) t.join();
  if (inline_stream_) {
    auto* s = static_cast<z_stream*>(inline_stream_);
    deflateEnd(s);
    delete s;
  }
}

void gzip_block_writer::worker_loop() {
  z_stream s;
  const bool ready = init_deflate(s, level_, strategy_);
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      b = queue_.front();
      queue_.pop_front();
    }
    if (ready) {
      compress(*b, &s);
    } else {
      b->ok = false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      b->done = true;
    }
    block_done_.notify_all();
  }
  if (ready) deflateEnd(&s);
}

void gzip_block_writer::compress(block& b, void* stream) {
  auto* s = static_cast<z_stream*>(stream);
  b.crc = static_cast<uint32_t>(crc32(0, b.in.data(), static_cast<uInt>(b.in_len)));
  if (deflateReset(s) != Z_OK) {
    b.ok = false;
    return;
  }
  // Room for the worst case plus the few bytes of the closing flush.
  const size_t bound = deflateBound(s, static_cast<uLong>(b.in_len)) + 64;
  if (b.out.size() < bound) b.out.resize(bound);
  s->next_in = b.in.data();
  s->avail_in = static_cast<uInt>(b.in_len);
  s->next_out = b.out.data();
  s->avail_out = static_cast<uInt>(b.out.size());
  const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const int rc = deflate(s, flush);
    const bool complete = b.last ? rc == Z_STREAM_END : (rc == Z_OK && s->avail_in == 0 && s->avail_out > 0);
    if (complete) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      b.ok = false;
      return;
    }
    const size_t used = b.out.size() - s->avail_out;
    b.out.resize(b.out.size() * 2);
    s->next_out = b.out.data() + used;
    s->avail_out = static_cast<uInt>(b.out.size() - used);
  }
  b.out_len = b.out.size() - s->avail_out;
  b.ok = true;
}

std::unique_ptr<gzip_block_writer::block> gzip_block_writer::take_free_block() {
  if (free_blocks_.empty()) return std::make_unique<block>();
  auto b = std::move(free_blocks_.back());
  free_blocks_.pop_back();
  b->done = false;
  b->ok = true;
  return b;
}

void gzip_block_writer::submit(bool last) {
  auto b = take_free_block();
  b->in.swap(current_);
  current_.resize(block_size_);
  b->in_len = fill_;
  b->last = last;
  total_in_ += fill_;
  fill_ = 0;
  if (inline_stream_) {
    compress(*b, inline_stream_);
    if (!write_out(*b)) failed_ = true;
    free_blocks_.push_back(std::move(b));
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(b.get());
  pending_.push_back(std::move(b));
  lock.unlock();
  work_ready_.notify_one();
  lock.lock();
  // Write finished blocks in stream order; wait only when too many are in
  // flight, or for all of them at the end.
  while (!pending_.empty()) {
    const bool must_wait = last || pending_.size() > max_pending_;
    if (!pending_.front()->done) {
      if (!must_wait) break;
      block_done_.wait(lock, [this] { return pending_.front()->done; });
    }
    auto front = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    if (!write_out(*front)) failed_ = true;
    free_blocks_.push_back(std::move(front));
    lock.lock();
  }
}

bool gzip_block_writer::write_out(const block& b) {
  if (!b.ok || failed_) return false;
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, b.crc, static_cast<z_off_t>(b.in_len)));
  return write_all(b.out.data(), b.out_len);
}

bool gzip_block_writer::write_all(const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    const ssize_t n = ::write(fd_, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (write_errno_ == 0) write_errno_ = errno;
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

std::string gzip_block_writer::finish_error() const {
  return write_errno_ != 0 ? std::strerror(write_errno_) : "";
}

bool gzip_block_writer::finish() {
  if (finished_) return !failed_;
  finished_ = true;
  submit(true);
  uint8_t trailer[8];
  put_le32(trailer, crc_);
  put_le32(trailer + 4, static_cast<uint32_t>(total_in_));
  if (!failed_ && !write_all(trailer, sizeof trailer)) failed_ = true;
  return !failed_;
}
