#include "index/gz_read_ahead.hpp"

#include <cstring>
#include <system_error>

gz_read_ahead::gz_read_ahead(gzFile in, size_t block_size, bool threaded) : in_(in), blocks_(BLOCKS) {
  for (block& b : blocks_) b.bytes.resize(MAX_FIELD + block_size);
  if (!threaded) return;
  try {
    reader_ = std::thread(&gz_read_ahead::produce, this);
  } catch (const std::system_error&) {
    // No thread: refill() reads on the caller's thread instead.
  }
}

gz_read_ahead::~gz_read_ahead() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void gz_read_ahead::read_into(block& b) {
  const size_t room = b.bytes.size() - MAX_FIELD;
  const int got = gzread(in_, b.bytes.data() + MAX_FIELD, static_cast<unsigned>(room));
  b.length = got > 0 ? static_cast<size_t>(got) : 0;
  b.last = got <= 0;
  b.clean = false;
  if (got == 0) {
    int err = Z_OK;
    gzerror(in_, &err);
    b.clean = err == Z_OK;
  }
}

void gz_read_ahead::produce() {
  for (;;) {
    size_t slot;
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stop_ || filled_ - released_ < BLOCKS; });
      if (stop_) return;
      slot = filled_ % BLOCKS;
    }
    // The slot is ours: the caller released it and takes it again only after filled_ moves on.
    read_into(blocks_[slot]);
    const bool last = blocks_[slot].last;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      ++filled_;
    }
    changed_.notify_all();
    if (last) return;
  }
}

bool gz_read_ahead::refill(size_t n) {
  while (static_cast<size_t>(end_ - next_) < n) {
    if (finished_) return false;
    const size_t left = static_cast<size_t>(end_ - next_);  // < n <= MAX_FIELD
    block& next_block = blocks_[taken_ % BLOCKS];
    if (reader_.joinable()) {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return filled_ > taken_; });
    } else {
      read_into(next_block);
      const std::lock_guard<std::mutex> guard(lock_);
      ++filled_;
    }
    // The unread tail of the current block goes in front of the next one's
    // data before the current block is given back.
    char* start = next_block.bytes.data() + MAX_FIELD - left;
    if (left > 0) std::memcpy(start, next_, left);
    if (taken_ > 0) {
      {
        const std::lock_guard<std::mutex> guard(lock_);
        ++released_;
      }
      changed_.notify_all();
    }
    ++taken_;
    next_ = start;
    end_ = next_block.bytes.data() + MAX_FIELD + next_block.length;
    if (next_block.last) {
      finished_ = true;
      clean_end_ = next_block.clean;
    }
  }
  return true;
}

bool gz_read_ahead::at_end() {
  if (next_ != end_ || refill(1)) return false;
  return clean_end_;
}
