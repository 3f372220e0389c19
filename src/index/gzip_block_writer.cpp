/*
 * Cuts a byte stream into fixed-size blocks, compresses them on a pool and writes them to the
 * descriptor as one gzip stream. A full buffer is swapped into a block at the back of pending_;
 * tasks may finish in any order, but the calling thread writes out only from the front, which
 * keeps stream order. Tasks touch just their own block and what mutex_ guards, so failed_, the
 * running CRC and the free list belong to the calling thread. A reserved head holds back the first
 * block, and with it all output, until it is filled.
 */
#include "index/gzip_block_writer.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "index/block_deflater.hpp"
#include "index/work_pool.hpp"

namespace {

// Magic, deflate, no flags, no time stamp, no extra flags, Unix.
constexpr uint8_t GZIP_HEADER[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The limit lets submit() run ahead of the compressors without unbounded memory: 4 threads give 10
// blocks, one thread gives 4.
gzip_block_writer::gzip_block_writer(int fd, int level, int strategy, unsigned threads, size_t block_size)
    : fd_(fd),
      level_(level),
      strategy_(strategy),
      block_size_(block_size),
      own_pool_(std::make_unique<work_pool>(threads > 1 ? threads : 0)),
      pool_(own_pool_.get()),
      max_in_flight_(2 * static_cast<size_t>(std::max(threads, 1u)) + 2) {
  current_.resize(block_size_);
}

gzip_block_writer::gzip_block_writer(int fd, int level, int strategy, work_pool& pool, size_t block_size)
    : fd_(fd),
      level_(level),
      strategy_(strategy),
      block_size_(block_size),
      pool_(&pool),
      max_in_flight_(2 * static_cast<size_t>(std::max(pool.size(), 1u)) + 2) {
  current_.resize(block_size_);
}

gzip_block_writer::~gzip_block_writer() {
  {
    // The pool's tasks point into the pending blocks.
    std::unique_lock<std::mutex> lock(mutex_);
    block_done_.wait(lock, [this] { return in_flight_ == 0; });
  }
}

// Does nothing once data has arrived or when n exceeds a block, because the head must lie wholly
// in the first block. The reserved bytes count as filled, so write() continues behind them.
void gzip_block_writer::reserve_head(size_t n) {
  if (total_in_ > 0 || fill_ > 0 || n > block_size_) return;
  head_len_ = n;
  fill_ = n;
}

bool gzip_block_writer::fill_head(const void* data, size_t n) {
  if (head_len_ == 0 || n != head_len_) {
    failed_ = true;
    return false;
  }
  head_len_ = 0;
  if (head_block_ == nullptr) {
    std::memcpy(current_.data(), data, n);  // the head's block is still being filled
    return !failed_;
  }
  block* b = head_block_;
  head_block_ = nullptr;
  // No task has seen this block yet, so its input can still be changed without the lock.
  std::memcpy(b->in.data(), data, n);
  b->held = false;
  compress_on_pool(b);
  write_ready(false);
  return !failed_;
}

std::unique_ptr<block_deflater> gzip_block_writer::take_deflater() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!idle_deflaters_.empty()) {
      auto d = std::move(idle_deflaters_.back());
      idle_deflaters_.pop_back();
      return d;
    }
  }
  return block_deflater::make(level_, strategy_);
}

void gzip_block_writer::give_back_deflater(std::unique_ptr<block_deflater> deflater) {
  if (!deflater) return;
  const std::lock_guard<std::mutex> guard(mutex_);
  idle_deflaters_.push_back(std::move(deflater));
}

void gzip_block_writer::compress(block& b) {
  b.crc = gzip_crc32(b.in.data(), b.in_len);
  auto deflater = take_deflater();
  // A failure, including a missing deflater, is left in b.ok for write_out() to report, since this
  // may run on a pool thread.
  b.ok = deflater && deflater->compress(b.in.data(), b.in_len, b.last, b.out, b.out_len);
  give_back_deflater(std::move(deflater));
}

void gzip_block_writer::compress_on_pool(block* b) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    ++in_flight_;
  }
  // mutex_ must be free here: without pool threads the task runs inside this call and locks it
  // too. Counting first keeps in_flight_ from dropping below zero.
  pool_->submit([this, b] {
    compress(*b);
    if (b->drop_input) std::vector<uint8_t>().swap(b->in);
    // Notified under the lock: the writer may be destroyed once it sees
    // nothing in flight.
    const std::lock_guard<std::mutex> guard(mutex_);
    b->done = true;
    --in_flight_;
    block_done_.notify_all();
  });
}

std::unique_ptr<gzip_block_writer::block> gzip_block_writer::take_free_block() {
  if (free_blocks_.empty()) return std::make_unique<block>();
  auto b = std::move(free_blocks_.back());
  free_blocks_.pop_back();
  b->done = false;
  b->ok = true;
  b->held = false;
  b->drop_input = false;
  return b;
}

void gzip_block_writer::submit(bool last) {
  auto b = take_free_block();
  // The buffers trade places, so a recycled block's input becomes the next current_ without
  // copying.
  b->in.swap(current_);
  current_.resize(block_size_);
  b->in_len = fill_;
  b->last = last;
  // The first block holds the head while it is unfilled; the blocks after it
  // wait for it compressed, without their input.
  const bool first = total_in_ == 0;
  b->held = head_len_ > 0 && first;
  // Blocks behind an unfilled head can pile up without limit, so they keep just their compressed
  // form.
  b->drop_input = head_len_ > 0 && !b->held;
  total_in_ += fill_;
  fill_ = 0;
  block* raw = b.get();
  if (b->held) head_block_ = raw;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(std::move(b));
  }
  if (!raw->held) compress_on_pool(raw);
  write_ready(last);
}

void gzip_block_writer::write_ready(bool wait_for_all) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Finished blocks at the front go out in stream order.
    while (!pending_.empty() && !pending_.front()->held && pending_.front()->done) {
      auto front = std::move(pending_.front());
      pending_.pop_front();
      // Workers can go on finishing blocks during the write; pending_ itself changes only on this
      // thread.
      lock.unlock();
      if (!write_out(*front)) failed_ = true;
      free_blocks_.push_back(std::move(front));
      lock.lock();
    }
    const bool writable = !pending_.empty() && !pending_.front()->held;
    // While the head is held, only the blocks still to be compressed count
    // (the others wait for it, compressed, by design).
    const size_t waiting = head_block_ ? in_flight_ : pending_.size();
    // The lock is held from the test to the wait, so no notification is missed. With wait_for_all
    // a held front ends the loop, as no task would ever complete it.
    if (wait_for_all ? writable : waiting > max_in_flight_) {
      block_done_.wait(lock);
      continue;
    }
    return;
  }
}

bool gzip_block_writer::write_out(const block& b) {
  if (!b.ok || failed_) return false;
  if (total_written_blocks_ == 0 && !write_all(GZIP_HEADER, sizeof GZIP_HEADER)) return false;
  ++total_written_blocks_;
  // Needs only each block's CRC and length, so it works after b.in was freed, but the blocks must
  // come in stream order.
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
    // A short write is continued from where it stopped.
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
  if (head_len_ > 0) failed_ = true;  // the head was never given
  // Submitted even when empty, since only a last block ends the deflate stream.
  submit(true);
  write_ready(true);
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Blocks remain here only behind a head that was never filled.
    if (!pending_.empty()) failed_ = true;
  }
  uint8_t trailer[8];
  put_le32(trailer, crc_);
  // The gzip size field holds the length modulo 2^32.
  put_le32(trailer + 4, static_cast<uint32_t>(total_in_));
  if (!failed_ && !write_all(trailer, sizeof trailer)) failed_ = true;
  return !failed_;
}
