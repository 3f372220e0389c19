// The k-mer groups read piece by piece (surveys on the pool, the straddling
// groups on the caller's thread) give exactly the tables of one serial parse,
// wherever the pieces are cut, and refuse what the serial parse refuses.
#include "index/group_stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct group {
  uint64_t key;
  std::vector<uint32_t> positions;
};

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string stream_of(const std::vector<group>& groups) {
  std::string out;
  for (const group& g : groups) {
    put(out, g.key);
    put(out, static_cast<int32_t>(g.positions.size()));
    for (uint32_t p : g.positions) put(out, p);
  }
  return out;
}

// Small tables: 64 buckets of 16 keys each.
group_limits limits_of(const std::vector<group>& groups, uint64_t max_pos = 100000) {
  group_limits l;
  l.shift = 4;
  l.bucket_count = 64;
  l.key_mask = 15;
  l.group_count = static_cast<int64_t>(groups.size());
  for (const group& g : groups) l.entry_count += g.positions.size();
  l.max_pos = max_pos;
  return l;
}

struct tables {
  bool ok = false;
  std::vector<twoint3_search> entries;
  bucket_table buckets;
  uint64_t taken = 0;
};

void start(tables& t, const group_limits& l, bool dense) {
  t.entries.resize(l.entry_count);
  t.buckets.reset(l.bucket_count, static_cast<size_t>(l.group_count),
                  dense ? bucket_layout::dense : bucket_layout::lines);
}

tables serial(const std::string& bytes, const group_limits& l, bool dense) {
  tables t;
  start(t, l, dense);
  group_stream s(l, t.entries.data(), t.buckets, t.buckets.dense_firsts());
  t.ok = s.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) && s.finish();
  if (t.ok) t.buckets.finish(dense ? bucket_layout::dense : bucket_layout::lines);
  return t;
}

// Pieces of piece bytes each (the first one first bytes), surveyed, taken in
// order, and their writes run afterwards, last piece first: nothing may rest
// on the order in which the pool gets to them.
tables spread(const std::string& bytes, const group_limits& l, bool dense, size_t piece, size_t first) {
  tables t;
  start(t, l, dense);
  uint32_t* firsts = t.buckets.dense_firsts();
  group_stream s(l, t.entries.data(), t.buckets, firsts);
  struct job {
    size_t at;
    std::unique_ptr<piece_survey> survey;
    group_stream::survey_job where;
  };
  std::vector<job> jobs;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  bool ok = true;
  for (size_t at = 0, len = std::min(first, bytes.size()); ok && at < bytes.size();
       at += len, len = std::min(piece, bytes.size() - at)) {
    // The first piece's survey is never made: it is the rest of the one the
    // header fields were read from.
    std::unique_ptr<piece_survey> survey = at == 0 ? nullptr : survey_piece(data + at, len, l, firsts == nullptr);
    group_stream::survey_job where;
    bool taken = false;
    ok = s.piece(data + at, len, survey.get(), where, taken);
    if (taken) jobs.push_back({at, std::move(survey), where});
  }
  for (auto j = jobs.rbegin(); j != jobs.rend(); ++j)
    ok &= write_survey(data + j->at, *j->survey, l, j->where.first_entry, j->where.previous_bucket,
                       j->where.has_previous, t.entries.data(), firsts);
  t.ok = ok && s.finish();
  t.taken = s.pieces_taken();
  if (t.ok) t.buckets.finish(dense ? bucket_layout::dense : bucket_layout::lines);
  return t;
}

void expect_same(const tables& a, const tables& b) {
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t e = 0; e < a.entries.size(); ++e) {
    ASSERT_EQ(a.entries[e].key_bits, b.entries[e].key_bits) << "entry " << e;
    ASSERT_EQ(a.entries[e].pos, b.entries[e].pos) << "entry " << e;
  }
  ASSERT_EQ(a.buckets.size(), b.buckets.size());
  EXPECT_EQ(a.buckets.filled(), b.buckets.filled());
  for (size_t k = 0; k < a.buckets.size(); ++k) {
    EXPECT_EQ(a.buckets[k].first, b.buckets[k].first) << "bucket " << k;
    EXPECT_EQ(a.buckets[k].end, b.buckets[k].end) << "bucket " << k;
  }
}

// Keys with gaps (empty buckets between full ones), one to three positions
// each, and one group far larger than the pieces in the middle.
std::vector<group> sample_groups(size_t big) {
  std::vector<group> groups;
  uint32_t pos = 0;
  for (uint64_t key = 3; key < 64 * 16; key += 1 + key % 7 + (key % 50 == 0 ? 40 : 0)) {
    group g{key, {}};
    const size_t n = groups.size() == 60 ? big : 1 + key % 3;
    for (size_t i = 0; i < n; ++i) g.positions.push_back(pos += 1 + static_cast<uint32_t>(i % 5));
    groups.push_back(std::move(g));
    if (key % 4 == 0) pos = 0;  // positions only ascend within a group
  }
  return groups;
}

TEST(GroupStream, PiecesGiveTheTablesOfOneParseWhereverCut) {
  const std::vector<group> groups = sample_groups(700);  // 2.8 kB of positions in one group
  const std::string bytes = stream_of(groups);
  const group_limits l = limits_of(groups);
  struct cut {
    size_t piece, first;
  };
  // Pieces of a few headers down to less than one (every header straddles
  // some boundary), pieces inside the large group that hold no header, a
  // first piece cut inside a header, and one piece for everything.
  for (const cut c : {cut{13, 5}, cut{37, 12}, cut{64, 64}, cut{100, 1}, cut{250, 31}, cut{1000, 7},
                      cut{bytes.size(), 0}, cut{bytes.size(), bytes.size()}}) {
    for (bool dense : {false, true}) {
      SCOPED_TRACE("pieces of " + std::to_string(c.piece) + ", first " + std::to_string(c.first) +
                   (dense ? ", dense" : ", lines"));
      const tables one = serial(bytes, l, dense);
      const tables cut_up = spread(bytes, l, dense, c.piece, c.first);
      expect_same(one, cut_up);
      // Pieces of at least a few groups are mostly handed to the pool.
      if (c.piece >= 250 && c.piece < bytes.size()) {
        EXPECT_GT(cut_up.taken, 0u);
      }
    }
  }
}

TEST(GroupStream, ADamagedGroupInAMiddlePieceIsRefused) {
  const std::vector<group> groups = sample_groups(40);
  const group_limits l = limits_of(groups);
  size_t middle = groups.size() / 2;
  while (groups[middle].positions.size() < 3) ++middle;
  size_t at = 0;  // byte offset of the middle group
  for (size_t g = 0; g < middle; ++g) at += 12 + 4 * groups[g].positions.size();
  struct damage {
    const char* what;
    std::function<void(std::vector<group>&, group_limits&, std::string&)> apply;
  };
  const damage cases[] = {
      {"a position out of order", [&](std::vector<group>& g, group_limits&, std::string&) {
         std::swap(g[middle].positions[0], g[middle].positions[1]);
       }},
      {"a position past the genome", [&](std::vector<group>& g, group_limits& lim, std::string&) {
         g[middle].positions.back() = static_cast<uint32_t>(lim.max_pos + 1);
       }},
      {"a key not above the one before", [&](std::vector<group>& g, group_limits&, std::string&) {
         g[middle].key = g[middle - 1].key;
       }},
      {"a key beyond the buckets", [&](std::vector<group>& g, group_limits&, std::string& b) {
         const uint64_t key = 64 * 16;
         b = stream_of(g);
         std::memcpy(&b[at], &key, sizeof key);
       }},
      {"an occurrence count of 0", [&](std::vector<group>& g, group_limits&, std::string& b) {
         b = stream_of(g);
         std::memset(&b[at + 8], 0, 4);
       }},
      {"bytes after the last group", [&](std::vector<group>& g, group_limits&, std::string& b) {
         b = stream_of(g) + std::string(20, '\0');
       }},
      {"one entry fewer than E", [&](std::vector<group>&, group_limits& lim, std::string&) { ++lim.entry_count; }},
      {"one group more than G", [&](std::vector<group>&, group_limits& lim, std::string&) { --lim.group_count; }},
  };
  ASSERT_GT(groups.size(), 60u);
  for (const damage& d : cases) {
    std::vector<group> g = groups;
    group_limits lim = l;
    std::string bytes;
    d.apply(g, lim, bytes);
    if (bytes.empty()) bytes = stream_of(g);
    // Even pieces, and a piece that starts with the damaged group (whose
    // survey then begins there) or just after it.
    const std::pair<size_t, size_t> cuts[] = {{29, 29}, {200, 200}, {900, 900}, {200, at}, {200, at + 12}};
    for (const auto& [piece, first] : cuts) {
      for (bool dense : {false, true}) {
        SCOPED_TRACE(std::string(d.what) + ", pieces of " + std::to_string(piece) + " after " +
                     std::to_string(first) + (dense ? ", dense" : ", lines"));
        EXPECT_FALSE(serial(bytes, lim, dense).ok);
        EXPECT_FALSE(spread(bytes, lim, dense, piece, first).ok);
      }
    }
  }
}

TEST(GroupStream, SurveysFindTheFirstHeaderOrNone) {
  const std::vector<group> groups = sample_groups(300);
  const std::string bytes = stream_of(groups);
  const group_limits l = limits_of(groups);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // From a header on: the chain starts there and covers whole groups only.
  size_t at = 0, header_at = 0;
  for (size_t g = 0; g < 20; ++g) at += 12 + 4 * groups[g].positions.size();
  header_at = at;
  auto from_header = survey_piece(data + header_at - 5, 400, l, true);
  ASSERT_NE(from_header, nullptr);
  ASSERT_TRUE(from_header->ok);
  EXPECT_EQ(from_header->start, 5u);
  EXPECT_EQ(from_header->first_key, groups[20].key);
  EXPECT_LE(from_header->tail, 400u);
  EXPECT_EQ(from_header->bucket_starts.front().first, groups[20].key >> 4);
  // Inside the large group's positions (small ascending numbers): no offset
  // passes for a header whose group holds.
  size_t big_at = 0;
  for (size_t g = 0; groups[g].positions.size() != 300; ++g) big_at += 12 + 4 * groups[g].positions.size();
  auto inside = survey_piece(data + big_at + 12 + 40, 800, l, true);
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(!inside->ok || inside->groups == 0);
}

}  // namespace
