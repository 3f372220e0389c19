/*
 * Drives progress_meter with made-up times and compares the exact bytes it emits, so the results
 * do not depend on how fast the machine runs. A phase is set first, counts are added or set,
 * tick() may write a line when enough time has passed, and finish() writes the closing line. The
 * later tests also put a buffer behind std::cerr to see how messages and the progress line mix on
 * a terminal, and count from several threads at once.
 */
#include "cli/progress.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using meter_clock = progress_meter::clock;
using std::chrono::milliseconds;

// A meter whose lines are kept, on a clock the test moves.
struct kept_meter {
  // The sink captures this, so a kept_meter has to stay where it was built; a copy's meter would
  // still append to the first object's string.
  explicit kept_meter(progress_style style, const std::string& label = "[x]")
      : t0(meter_clock::now()),
        meter(
            label, style, [this](const std::string& bytes) { written += bytes; }, t0) {}
  meter_clock::time_point at(double seconds) const {
    return t0 + std::chrono::duration_cast<meter_clock::duration>(std::chrono::duration<double>(seconds));
  }
  // Members are initialised in this order: t0 must come before meter, which receives it, and
  // written must exist before the sink can append to it.
  meter_clock::time_point t0;
  std::string written;
  progress_meter meter;
};

// Parts below the smallest unit shown are dropped, not rounded: 65.7 s gives 1 min 05 s. From an
// hour on the seconds go too, so 7620 s, which is 2 * 3600 + 7 * 60, reads 2 h 07 min. Negative
// time counts as zero.
TEST(Progress, DurationsReadLikeAClock) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0.0 s"},         {0.04, "0.0 s"},       {12.34, "12.3 s"},    {59.9, "59.9 s"},     {60, "1 min 00 s"},
      {65.7, "1 min 05 s"}, {3599, "59 min 59 s"}, {3600, "1 h 00 min"}, {7620, "2 h 07 min"}, {-1, "0.0 s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(progress_duration(seconds), text) << seconds;
}

TEST(Progress, LineShowsThePhaseItsShareOrCountAndRateAndTheTime) {
  kept_meter k(progress_style::lines);
  progress_meter& m = k.meter;
  struct line_case {
    std::string name, unit;
    uint64_t total;
    double phase_start, now;
    uint64_t done;
    std::string line;
  };
  // A total gives a percentage, 2 of 8 being 25%. With total 0 the unit decides: a count if there
  // is one, else only the time. The rate uses the time since the phase began, but the time shown
  // runs from the meter's start: 250000 reads over 12 - 2 = 10 s make 25000 reads/s, beside 12.0
  // s.
  const std::vector<line_case> cases = {
      {"reading the reference", "", 0, 0, 3.5, 0, "[x] reading the reference, 3.5 s"},
      {"counting the k-mers", "segments", 8, 4, 10, 2, "[x] counting the k-mers: 25%, 10.0 s"},
      {"counting the k-mers", "segments", 8, 4, 10, 9, "[x] counting the k-mers: 100%, 10.0 s"},  // never above
      {"counting the k-mers", "segments", 3, 4, 10, 0, "[x] counting the k-mers: 0%, 10.0 s"},
      {"aligning", "reads", 0, 2, 12, 250000, "[x] aligning: 250000 reads, 25000 reads/s, 12.0 s"},
      {"aligning", "pairs", 0, 90, 90, 0, "[x] aligning: 0 pairs, 1 min 30 s"},  // no time yet: no rate
  };
  for (const auto& c : cases) {
    m.phase(c.name, c.unit, c.total, k.at(c.phase_start));
    m.set(c.done);
    EXPECT_EQ(m.line(k.at(c.now)), c.line);
  }
}

TEST(Progress, AtMostOneLinePerIntervalThenTheClosingLine) {
  for (const progress_style style : {progress_style::lines, progress_style::terminal}) {
    kept_meter k(style, "[align]");
    progress_meter& m = k.meter;
    // Taken from the meter, since the interval depends on the style; the times below are multiples
    // of it and hold for both styles.
    const double every = std::chrono::duration<double>(progress_meter::interval(style)).count();
    m.phase("aligning", "reads", 0, k.at(0));
    m.add(100);
    EXPECT_FALSE(m.tick(k.at(every * 0.5)));
    EXPECT_EQ(k.written, "");
    EXPECT_TRUE(m.tick(k.at(every)));
    EXPECT_FALSE(m.tick(k.at(every * 1.5)));  // not again within the interval
    m.add(100);
    EXPECT_TRUE(m.tick(k.at(every * 2)));
    m.add(100);
    m.finish(k.at(every * 3));
    EXPECT_FALSE(m.tick(k.at(every * 10)));  // nothing after the closing line

    // Rates are cut to whole numbers, as the casts do here. The phase starts at 0, so t serves
    // both as the rate's divisor and as the time shown.
    const auto line = [&](double t, uint64_t n) {
      return "[align] aligning: " + std::to_string(n) + " reads, " +
             std::to_string(static_cast<uint64_t>(static_cast<double>(n) / t)) + " reads/s, " + progress_duration(t);
    };
    const std::string closing = "[align] done: 300 reads, " + std::to_string(static_cast<uint64_t>(300 / (every * 3))) +
                                " reads/s, " + progress_duration(every * 3);
    if (style == progress_style::lines) {
      // Whole lines for a log.
      EXPECT_EQ(k.written, line(every, 100) + "\n" + line(every * 2, 200) + "\n" + closing + "\n");
    } else {
      // One line rewritten in place; the closing one ends it.
      const std::string cr = "\r", clear = "\x1b[K";
      // The carriage return goes back to the start of the line, and the escape sequence erases
      // what a longer earlier line left behind the new text.
      EXPECT_EQ(k.written,
                cr + line(every, 100) + clear + cr + line(every * 2, 200) + clear + cr + closing + clear + "\n");
    }
  }
}

TEST(Progress, AMeterThatIsOffWritesNothing) {
  kept_meter k(progress_style::off);
  k.meter.phase("aligning", "reads");
  k.meter.start();
  k.meter.add(5);
  // Neither the 1000 s that have passed nor the 5 counted reads bring out a line, and finish()
  // adds no closing one.
  EXPECT_FALSE(k.meter.tick(k.at(1000)));
  k.meter.finish(k.at(1000));
  EXPECT_EQ(k.written, "");
}

// On a terminal a message written through std::cerr takes the progress line
// away first, so that it is not written onto the line's end.
TEST(Progress, MessagesOnATerminalComeOnALineOfTheirOwn) {
  std::stringbuf screen;
  // Swapped before the meter is built, so that this buffer is the one the meter has to give back.
  std::streambuf* const saved = std::cerr.rdbuf(&screen);
  {
    const auto t0 = meter_clock::now();
    // The sink writes straight into the buffer behind std::cerr, so progress bytes and messages
    // are kept in the order they were written.
    progress_meter m(
        "[index]", progress_style::terminal,
        [&](const std::string& bytes) { screen.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())); }, t0);
    m.phase("sorting the entries", "", 0, t0);
    m.start();
    std::cerr << "before the line\n";  // nothing drawn yet: nothing to take away
    ASSERT_TRUE(m.tick(t0 + milliseconds(2000)));
    // Three separate writes make up this message, yet the line is taken away once, before the
    // first of them.
    std::cerr << "Sorting list... " << 7 << " entries\n";
    ASSERT_TRUE(m.tick(t0 + milliseconds(4000)));
    m.finish(t0 + milliseconds(5000));
    std::cerr << "after\n";  // standard error is its old self again
    EXPECT_EQ(std::cerr.rdbuf(), &screen);
  }
  std::cerr.rdbuf(saved);
  EXPECT_EQ(screen.str(),
            "before the line\n"
            "\r[index] sorting the entries, 2.0 s\x1b[K"
            "\r\x1b[K"  // taken away before the message
            "Sorting list... 7 entries\n"
            "\r[index] sorting the entries, 4.0 s\x1b[K"
            "\r[index] done, 5.0 s\x1b[K\n"
            "after\n");
}

// A meter left without its closing line (a run that failed) still takes its
// line off the terminal and gives standard error back.
TEST(Progress, AnUnfinishedMeterCleansUp) {
  std::stringbuf screen;
  std::streambuf* const saved = std::cerr.rdbuf(&screen);
  {
    // The inner block ends the meter's life without finish(), so the clean-up checked below comes
    // from its destructor. It erases the line but adds no newline, and ERROR lands where the line
    // stood.
    const auto t0 = meter_clock::now();
    progress_meter m(
        "[index]", progress_style::terminal,
        [&](const std::string& bytes) { screen.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())); }, t0);
    m.phase("reading the reference", "", 0, t0);
    m.start();
    ASSERT_TRUE(m.tick(t0 + milliseconds(2000)));
  }
  EXPECT_EQ(std::cerr.rdbuf(), &screen);
  std::cerr << "ERROR\n";
  std::cerr.rdbuf(saved);
  EXPECT_EQ(screen.str(), "\r[index] reading the reference, 2.0 s\x1b[K\r\x1b[KERROR\n");
}

// Workers add while the timer reads: every addition is counted.
TEST(Progress, CountsFromManyThreads) {
  kept_meter k(progress_style::lines);
  k.meter.phase("aligning", "reads", 0, k.at(0));
  k.meter.start();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) k.meter.add(1);
    });
  // Steps of 5 s on the test's clock, while the workers are still adding.
  for (int i = 1; i <= 50; ++i) k.meter.tick(k.at(5.0 * i));
  // All workers must be done before finish(), or the closing count could fall short of 4 * 20000 =
  // 80000.
  for (auto& w : workers) w.join();
  k.meter.finish(k.at(1000));
  // Only the closing line is looked for, as the counts in earlier lines depend on thread timing.
  // 80000 reads over 1000 s give 80 reads/s.
  EXPECT_NE(k.written.find("[x] done: 80000 reads, 80 reads/s, 16 min 40 s\n"), std::string::npos) << k.written;
}

}  // namespace
