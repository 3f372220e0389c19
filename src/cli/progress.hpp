// Progress of long work (building an index, aligning a sample) on standard
// error: on a terminal one line that rewrites itself, elsewhere whole lines
// for a log, at most one per interval. A timer thread of the meter's own
// draws the lines, so the working threads only add to a relaxed atomic count.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

enum class progress_style {
  off,       // nothing is drawn
  lines,     // one whole line per interval (standard error is a file or a pipe)
  terminal,  // one line rewritten in place (standard error is a terminal)
};

// The style of a run: the rewriting line when standard error is a terminal,
// lines when asked for (--progress) elsewhere, else none.
progress_style choose_progress_style(bool asked);

class progress_meter {
 public:
  using clock = std::chrono::steady_clock;
  using sink_t = std::function<void(const std::string&)>;  // receives the bytes to write

  // label begins every line ("[align]"). Without a sink the bytes go to
  // standard error (descriptor 2, not through std::cerr). Times count from started.
  progress_meter(std::string label, progress_style style, sink_t sink = {}, clock::time_point started = clock::now());
  ~progress_meter();  // stops the timer and takes the line off a terminal
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;

  bool on() const { return style_ != progress_style::off; }

  // Starts the timer thread. On a terminal, std::cerr also takes the line
  // away before each message of its own, until the meter finishes.
  void start();

  // A new phase: its name, the unit of its count ("reads"; empty: no count)
  // and its total (0: unknown, then the count and its rate are shown instead of a share).
  void phase(const std::string& name, const std::string& unit = "", uint64_t total = 0,
             clock::time_point now = clock::now());
  void add(uint64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
  void set(uint64_t n) { done_.store(n, std::memory_order_relaxed); }

  // Draws the line when an interval has passed since the last one (the timer
  // calls it; tests call it with a clock of their own). True when it drew.
  bool tick(clock::time_point now);

  // The line at now: label, phase, count or share, rate, time since start.
  std::string line(clock::time_point now) const;

  // Stops the timer and writes the closing line: "done", the count and rate
  // of the last phase when it had no total, and the total time.
  void finish(clock::time_point now = clock::now());

  // The time between lines of a style.
  static std::chrono::milliseconds interval(progress_style style);

 private:
  friend class progress_clearing_buf;
  std::string line_locked(clock::time_point now, bool final) const;
  void draw_locked(const std::string& text, bool final);
  void clear_locked();  // takes a drawn terminal line away
  void stop_timer();

  std::string label_;
  progress_style style_;
  sink_t sink_;
  std::atomic<uint64_t> done_{0};  // count of the current phase

  mutable std::mutex mutex_;  // everything below, and the bytes written
  std::string phase_;
  std::string unit_;
  uint64_t total_ = 0;
  clock::time_point started_;
  clock::time_point phase_started_;
  clock::time_point last_draw_;
  bool drawn_ = false;  // a terminal line is on the screen, without its newline
  bool finished_ = false;

  std::mutex timer_mutex_;
  std::condition_variable timer_wake_;
  bool stopping_ = false;
  std::thread timer_;

  std::unique_ptr<std::streambuf> clearing_buf_;  // wraps std::cerr's buffer on a terminal
  std::streambuf* cerr_buf_ = nullptr;            // the buffer it wraps, restored at the end
};

// "12.3 s", "4 min 05 s", "2 h 07 min".
std::string progress_duration(double seconds);
