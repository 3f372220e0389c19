#include "align/batch_order.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/align_run.hpp"

namespace {

// A run with both hybrid side files, standard output captured.
struct order_fixture : testing::Test {
  align_run_t run;
  std::ostringstream out, side1, side2;
  std::streambuf* old_out = nullptr;

  void SetUp() override {
    run.params.hybrid = true;
    run.params.paired = true;
    run.params.hybrid_out1 = &side1;
    run.params.hybrid_out2 = &side2;
    old_out = std::cout.rdbuf(out.rdbuf());
  }
  void TearDown() override {
    std::cout.clear();
    std::cout.rdbuf(old_out);
  }

  static batch_text_t text_of(uint64_t ticket) {
    const std::string t = std::to_string(ticket);
    return {"b" + t + "\n", "h" + t + "\n", "m" + t + "\n"};
  }
  static std::string lines(char tag, const std::vector<uint64_t>& tickets) {
    std::string s;
    for (uint64_t t : tickets) s += tag + std::to_string(t) + "\n";
    return s;
  }

  struct delivery {
    uint64_t ticket;
    bool last = false;
  };
  // Takes as many tickets as there are deliveries, then delivers in the order given.
  void deliver_all(const std::vector<delivery>& order) {
    run.order.begin(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      run.order.reserve(run.params);
      EXPECT_EQ(run.order.take_ticket(), i);
    }
    for (const delivery& d : order) {
      batch_text_t text = text_of(d.ticket);
      EXPECT_TRUE(run.order.deliver(run.params, d.ticket, text, d.last));
      EXPECT_TRUE(text.empty());
    }
  }
};

TEST_F(order_fixture, BatchesAreWrittenInTicketOrderWhateverOrderTheyFinishIn) {
  const std::vector<std::vector<delivery>> orders = {
      {{0}, {1}, {2}, {3}, {4}},
      {{4}, {3}, {2}, {1}, {0}},
      {{2}, {0}, {4}, {1}, {3}},
      {{1}, {2}, {3}, {4}, {0}},
  };
  for (const auto& order : orders) {
    out.str("");
    side1.str("");
    side2.str("");
    std::string label;
    for (const delivery& d : order) label += std::to_string(d.ticket) + " ";
    deliver_all(order);
    EXPECT_EQ(out.str(), lines('b', {0, 1, 2, 3, 4})) << label;
    EXPECT_EQ(side1.str(), lines('h', {0, 1, 2, 3, 4})) << label;
    EXPECT_EQ(side2.str(), lines('m', {0, 1, 2, 3, 4})) << label;
  }
}

// A batch waits until every batch before it is out; the one whose turn it is
// goes at once, and takes the waiting ones after it along.
TEST_F(order_fixture, ABatchWaitsOnlyForTheBatchesBeforeIt) {
  run.order.begin(4);
  for (int i = 0; i < 4; ++i) {
    run.order.reserve(run.params);
    run.order.take_ticket();
  }
  auto deliver = [&](uint64_t ticket) {
    batch_text_t text = text_of(ticket);
    run.order.deliver(run.params, ticket, text, false);
  };
  deliver(1);
  deliver(3);
  EXPECT_EQ(out.str(), "");
  deliver(0);
  EXPECT_EQ(out.str(), lines('b', {0, 1}));
  deliver(2);
  EXPECT_EQ(out.str(), lines('b', {0, 1, 2, 3}));
}

// The batch a run stops in is the last one written, whenever the batches
// after it finish; a stop further up the input cuts the output there.
TEST_F(order_fixture, ALastBatchEndsTheOutputWhereverTheOthersFinish) {
  struct stop_case {
    std::vector<delivery> order;
    std::vector<uint64_t> written;
  };
  const stop_case cases[] = {
      {{{2, true}, {0}, {3}, {1}, {4}}, {0, 1, 2}},
      {{{3}, {4}, {2, true}, {0}, {1}}, {0, 1, 2}},
      {{{2, true}, {1, true}, {0}, {3}}, {0, 1}},
      {{{1, true}, {2, true}, {0}, {3}}, {0, 1}},
      {{{0, true}, {1}, {2}}, {0}},
      {{{1}, {0}, {2, true}, {3}}, {0, 1, 2}},
  };
  for (const stop_case& c : cases) {
    out.str("");
    side1.str("");
    std::string label;
    for (const delivery& d : c.order) label += std::to_string(d.ticket) + (d.last ? "! " : " ");
    deliver_all(c.order);
    EXPECT_EQ(out.str(), lines('b', c.written)) << label;
    EXPECT_EQ(side1.str(), lines('h', c.written)) << label;
    // Every place is free again: the next run can take the whole window.
    run.order.begin(2);
    run.order.reserve(run.params);
    run.order.reserve(run.params);
  }
}

TEST_F(order_fixture, AFailedWriteIsRecordedAndWritesNothingMore) {
  struct refusing_buf : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  } refusing;
  std::ostream closed(&refusing);
  run.params.hybrid_out1 = &closed;
  run.order.begin(3);
  for (int i = 0; i < 3; ++i) {
    run.order.reserve(run.params);
    run.order.take_ticket();
  }
  batch_text_t text = text_of(0);
  EXPECT_FALSE(run.order.deliver(run.params, 0, text, false));
  EXPECT_TRUE(run.status.output_failed);
  text = text_of(1);
  EXPECT_FALSE(run.order.deliver(run.params, 1, text, false));
  EXPECT_EQ(out.str(), "b0\n");  // nothing after the failure
}

// Counts the batches written (one line each) as they arrive.
struct counting_buf : std::streambuf {
  std::atomic<uint64_t> lines{0};
  std::string text;  // written under output_lock only
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<size_t>(n));
    for (std::streamsize i = 0; i < n; ++i) lines += s[i] == '\n';
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char ch = static_cast<char>(c);
      xsputn(&ch, 1);
    }
    return c;
  }
};

// Workers that finish in any order: no batch is taken while window batches
// are taken and not yet written, and every batch comes out once, in order.
TEST_F(order_fixture, WorkersNeverHaveMoreThanTheWindowInFlight) {
  run.params.hybrid = false;
  counting_buf counted;
  std::cout.rdbuf(&counted);
  constexpr uint64_t BATCHES = 600;
  for (const size_t window : {1u, 3u, 7u}) {
    counted.text.clear();
    counted.lines = 0;
    run.order.begin(window);
    std::atomic<uint64_t> worst{0};
    uint64_t handed_out = 0;  // under input_lock
    auto worker = [&] {
      for (;;) {
        run.order.reserve(run.params);
        pthread_mutex_lock(run.params.input_lock);
        const uint64_t ticket = run.order.take_ticket();
        const bool beyond = ticket >= BATCHES;
        if (!beyond) ++handed_out;
        // Batches past the end write nothing, so only the others are measured.
        const uint64_t ahead = beyond ? 0 : ticket - counted.lines.load();
        pthread_mutex_unlock(run.params.input_lock);
        uint64_t seen = worst.load();
        while (ahead > seen && !worst.compare_exchange_weak(seen, ahead)) {
        }
        // Uneven work, so that batches finish out of order.
        for (uint64_t k = 0; k < (ticket * 7919) % 13; ++k) sched_yield();
        batch_text_t text;
        if (!beyond) text.sam.append("b").append(std::to_string(ticket)).append("\n");
        run.order.deliver(run.params, ticket, text, false);
        if (beyond) return;
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    EXPECT_EQ(handed_out, BATCHES);
    std::vector<uint64_t> all;
    for (uint64_t t = 0; t < BATCHES; ++t) all.push_back(t);
    EXPECT_EQ(counted.text, lines('b', all)) << window;
    EXPECT_LT(worst.load(), window) << window;
  }
}

}  // namespace
