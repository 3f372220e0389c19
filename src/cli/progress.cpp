/*
 * Formats a shared atomic count into a progress line and hands the bytes to a sink, on each wake
 * of a timer thread. On a terminal, std::cerr's buffer is swapped for a wrapper that erases the
 * line before passing a message on. mutex_ covers the line's state and the output; timer_mutex_
 * covers only the stop flag. The timer holds timer_mutex_ while tick takes mutex_, so code that
 * holds mutex_ must not take timer_mutex_ or join the timer.
 */
#include "cli/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace {

// Fast enough to look alive on a terminal, where the line rewrites itself;
// sparse enough in a log that a long run stays readable.
constexpr std::chrono::milliseconds TERMINAL_INTERVAL{2000};
constexpr std::chrono::milliseconds LINES_INTERVAL{5000};

const char* const CLEAR_TO_END = "\x1b[K";

void write_stderr(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before it wrote anything, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // progress is a courtesy: a failed write is not the run's failure
    done += static_cast<size_t>(n);
  }
}

double seconds_between(progress_meter::clock::time_point from, progress_meter::clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// Takes the progress line off the terminal before each message that goes
// through std::cerr, under the meter's lock, so that no message is written
// onto the end of the line; the timer draws it again below the message.
class progress_clearing_buf : public std::streambuf {
 public:
  progress_clearing_buf(progress_meter& meter, std::streambuf* inner) : meter_(meter), inner_(inner) {}

 protected:
  // The wrapper sets up no put area, so a single character comes here at once instead of waiting
  // in a buffer.
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(meter_.mutex_);
    meter_.clear_locked();
    const int r = inner_->sputc(traits_type::to_char_type(c));
    inner_->pubsync();
    return r;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(meter_.mutex_);
    // Calls the sink with mutex_ held. A sink that wrote through std::cerr would come back here
    // and lock the same mutex again, so it has to write elsewhere, as write_stderr does.
    meter_.clear_locked();
    const std::streamsize written = inner_->sputn(s, n);
    inner_->pubsync();
    return written;
  }
  int sync() override { return inner_->pubsync(); }

 private:
  progress_meter& meter_;
  std::streambuf* inner_;
};

progress_style choose_progress_style(bool asked) {
  // A terminal gets the rewriting line whether or not progress was asked for.
  if (isatty(STDERR_FILENO)) return progress_style::terminal;
  return asked ? progress_style::lines : progress_style::off;
}

std::chrono::milliseconds progress_meter::interval(progress_style style) {
  return style == progress_style::terminal ? TERMINAL_INTERVAL : LINES_INTERVAL;
}

std::string progress_duration(double seconds) {
  char text[64];
  if (seconds < 0) seconds = 0;
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 3600) {
    // Fractions are cut, not rounded: 245.7 becomes 245, which gives 4 min 05 s.
    const long whole = static_cast<long>(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    const long minutes = static_cast<long>(seconds / 60);
    std::snprintf(text, sizeof text, "%ld h %02ld min", minutes / 60, minutes % 60);
  }
  return text;
}

// last_draw_ begins at started, so the first line appears only after a full interval.
progress_meter::progress_meter(std::string label, progress_style style, sink_t sink, clock::time_point started)
    : label_(std::move(label)),
      style_(style),
      sink_(sink ? std::move(sink) : sink_t(write_stderr)),
      started_(started),
      phase_started_(started),
      last_draw_(started) {}

progress_meter::~progress_meter() {
  // The timer has to be joined before mutex_ is taken, since its tick may be waiting for that
  // mutex.
  stop_timer();
  std::lock_guard<std::mutex> lock(mutex_);
  clear_locked();
  // Null once finish has restored the buffer, so it isn't put back twice.
  if (cerr_buf_) std::cerr.rdbuf(cerr_buf_);
}

void progress_meter::start() {
  if (!on() || timer_.joinable()) return;
  if (style_ == progress_style::terminal) {
    cerr_buf_ = std::cerr.rdbuf();
    clearing_buf_ = std::make_unique<progress_clearing_buf>(*this, cerr_buf_);
    std::cerr.rdbuf(clearing_buf_.get());
  }
  timer_ = std::thread([this] {
    // The lock is released only while waiting. A set stop flag ends the wait at once, so stopping
    // doesn't sit out the interval.
    std::unique_lock<std::mutex> lock(timer_mutex_);
    while (!timer_wake_.wait_for(lock, interval(style_), [this] { return stopping_; })) tick(clock::now());
  });
}

void progress_meter::stop_timer() {
  {
    // Setting the flag under the lock keeps the notification from falling between the timer's test
    // of the flag and its sleep. A second call finds nothing to join.
    std::lock_guard<std::mutex> lock(timer_mutex_);
    stopping_ = true;
  }
  timer_wake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void progress_meter::phase(const std::string& name, const std::string& unit, uint64_t total, clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  phase_ = name;
  unit_ = unit;
  total_ = total;
  phase_started_ = now;
  // Counts still being added by threads of the former phase would land in the new one.
  done_.store(0, std::memory_order_relaxed);
}

std::string progress_meter::line(clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return line_locked(now, false);
}

// The caller holds mutex_. done_ is read once, so that share, count and rate agree within a line.
std::string progress_meter::line_locked(clock::time_point now, bool final) const {
  // The closing line keeps the count of an open-ended phase: how much was done in all.
  std::string text = label_ + " " + (final ? "done" : phase_);
  const uint64_t done = done_.load(std::memory_order_relaxed);
  if (total_ > 0) {
    // Whole percent, rounded down and capped: 50 of 200 gives 25%, and 210 of 200 gives 100%.
    if (!final) text += ": " + std::to_string(done >= total_ ? 100 : done * 100 / total_) + "%";
  } else if (!unit_.empty()) {
    text += ": " + std::to_string(done) + " " + unit_;
    const double phase_seconds = seconds_between(phase_started_, now);
    // No rate in the first millisecond, where the division would give zero-time or wild values.
    // Later, 3000 reads in 1.5 s show as 2000 reads/s.
    if (phase_seconds > 0.001)
      text +=
          ", " + std::to_string(static_cast<uint64_t>(static_cast<double>(done) / phase_seconds)) + " " + unit_ + "/s";
  }
  return text + ", " + progress_duration(seconds_between(started_, now));
}

bool progress_meter::tick(clock::time_point now) {
  if (!on()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // finished_ keeps a late tick from drawing below the closing line.
  if (finished_ || now - last_draw_ < interval(style_)) return false;
  last_draw_ = now;
  draw_locked(line_locked(now, false), false);
  return true;
}

void progress_meter::finish(clock::time_point now) {
  stop_timer();
  if (!on()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  finished_ = true;
  draw_locked(line_locked(now, true), true);
  if (cerr_buf_) {
    std::cerr.rdbuf(cerr_buf_);
    cerr_buf_ = nullptr;
  }
}

void progress_meter::draw_locked(const std::string& text, bool final) {
  if (style_ == progress_style::terminal) {
    // The carriage return goes back over the old line, and the clear code removes the tail of a
    // longer one.
    sink_("\r" + text + CLEAR_TO_END + (final ? "\n" : ""));
    // The closing line ends in a newline and must stay, so it isn't marked for erasing.
    drawn_ = !final;
  } else {
    sink_(text + "\n");
  }
}

void progress_meter::clear_locked() {
  if (!drawn_) return;
  sink_(std::string("\r") + CLEAR_TO_END);
  drawn_ = false;
}
