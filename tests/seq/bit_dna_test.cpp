#include "seq/bit_dna.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/cli.hpp"

namespace {

struct packed_fixture : testing::Test {
  unsigned char table[256];
  void SetUp() override { build_mm_table(table); }
  bit_DNA_t pack(const std::string& s) {
    MT_random rng(0);
    return bit_DNA_t(s, rng, table);
  }
};

TEST(MtRandom, MatchesTheReferenceGenerator) {
  MT_random rng(5489);
  uint64_t x = 0;
  for (int i = 0; i < 10000; ++i) x = rng.genrand64_int64();
  EXPECT_EQ(x, 9981545732273789042ull);
  MT_random zero(0), again(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zero.genrand64_int64(), again.genrand64_int64());
  MT_random u(0);
  for (int i = 0; i < 1000; ++i) {
    double d = u.uniform();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

// A reseeded generator continues exactly as a new one made with the seed,
// wherever the old sequence stood and however often it was reseeded before
// drawing; the one reseeded with 5489 gives the reference's 10000th number.
TEST(MtRandom, ReseedingRestartsTheSequenceOfTheNewSeed) {
  MT_random rng(0);
  for (int i = 0; i < 700; ++i) rng.genrand64_int64();  // past a twist of the state
  rng.reseed(99);
  rng.reseed(5489);
  uint64_t x = 0;
  for (int i = 0; i < 10000; ++i) x = rng.genrand64_int64();
  EXPECT_EQ(x, 9981545732273789042ull);
  for (const uint64_t seed : {0ull, 1ull, 0xfeedbeefcafeull}) {
    MT_random fresh(seed);
    rng.reseed(seed);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(rng.genrand64_int64(), fresh.genrand64_int64()) << seed << " " << i;
    rng.reseed(seed);
    MT_random again(seed);
    EXPECT_EQ(rng.uniform(), again.uniform()) << seed;
  }
}

TEST_F(packed_fixture, MismatchTableCountsDifferingBases) {
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[0b11100100], 3);
  EXPECT_EQ(table[0b01000000], 1);
  EXPECT_EQ(table[255], 4);
  EXPECT_EQ(table[0b00000011], 1);
}

TEST_F(packed_fixture, PacksFirstBaseInLowestBits) {
  auto acgt = pack("ACGT");
  ASSERT_EQ(acgt.bytes.size(), 1u);
  EXPECT_EQ(acgt.bytes[0], 228);
  EXPECT_EQ(acgt.bit_len, 8u);
  auto acgta = pack("ACGTA");
  EXPECT_EQ(acgta.bytes, (std::vector<uint8_t>{228, 0}));
  EXPECT_EQ(acgta.bit_len, 10u);
  EXPECT_EQ(pack("acgta").bytes, acgta.bytes);
  auto empty = pack("");
  EXPECT_TRUE(empty.bytes.empty());
  EXPECT_EQ(empty.bit_len, 0u);
}

TEST_F(packed_fixture, UnknownBasesDrawFromTheGenerator) {
  MT_random rng(0);
  const int first = static_cast<int>(4.0 * rng.uniform());
  const int second = static_cast<int>(4.0 * rng.uniform());
  auto nn = pack("NN");
  EXPECT_EQ(nn.base(0), first);
  EXPECT_EQ(nn.base(1), second);
  EXPECT_EQ(pack("N").base(0), first);  // a fresh generator always gives the same base
}

// Packing a base at a time, as a reader of the layout would: any character but
// ACGT in either case takes the next draw, in text order.
void pack_by_hand(const std::string& text, MT_random& rng, std::vector<uint8_t>& bytes, uint64_t& bases) {
  for (char c : text) {
    int code = base_code(c);
    if (code < 0) code = static_cast<int>(4.0 * rng.uniform());
    if (bases % 4 == 0) bytes.push_back(0);
    bytes.back() = static_cast<uint8_t>(bytes.back() | (code << (2 * (bases % 4))));
    ++bases;
  }
}

TEST_F(packed_fixture, AppendPacksAndDrawsAsBaseByBaseInEveryMixAndOffset) {
  // Plain runs long and short, both cases, and every other byte value (those
  // one bit away from a letter among them) placed at each offset of a block.
  std::string others;
  for (int c = 1; c < 256; ++c)
    if (base_code(static_cast<char>(c)) < 0) others += static_cast<char>(c);
  std::string mixed;
  uint64_t state = 7;
  for (int i = 0; i < 3000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const unsigned r = static_cast<unsigned>(state >> 33);
    mixed += r % 23 == 0 ? others[(r / 23) % others.size()] : "ACGTacgt"[(r / 23) % 8];
  }
  const std::string texts[] = {mixed, std::string(40, 'G') + "N" + std::string(40, 'c'),
                               "AAAAAAAa" "CCCCCCCn" "TTTTTTTT", std::string(17, 'N'), "ACG"};
  for (const std::string& text : texts) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{13}, size_t{64}, text.size()}) {
      MT_random rng(11), want_rng(11);
      bit_DNA_t got;
      std::vector<uint8_t> want;
      uint64_t bases = 0;
      for (size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        got.append(part, rng);
        pack_by_hand(part, want_rng, want, bases);
      }
      ASSERT_EQ(got.bytes, want) << text.substr(0, 40) << ", pieces of " << piece;
      EXPECT_EQ(got.size(), bases);
      EXPECT_EQ(rng.genrand64_int64(), want_rng.genrand64_int64()) << "draws differ, pieces of " << piece;
    }
  }
}

TEST(PlainBases, EveryOtherByteValueAtEveryPlaceOfABlockAndTheTailIsSeen) {
  const std::string plain = "ACGTacgtTGCAtgcaGGCC";  // 20: two blocks of eight and a tail of four
  EXPECT_TRUE(all_plain_bases(plain));
  EXPECT_TRUE(all_plain_bases(""));
  for (int c = 0; c < 256; ++c) {
    if (base_code(static_cast<char>(c)) >= 0) continue;
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = static_cast<char>(c);
      ASSERT_FALSE(all_plain_bases(text)) << "byte " << c << " at " << at;
    }
  }
}

TEST_F(packed_fixture, CompareMmCountsAcrossByteBoundaries) {
  auto genome = pack("TTACGTACGTTT");
  // A five-base read at an odd window start takes bases from two genome bytes.
  EXPECT_EQ(genome.compare_mm(pack("ACGTA"), 3, 1, 100), 0u);
  EXPECT_EQ(genome.compare_mm(pack("ACGTT"), 3, 1, 100), 1u);
  EXPECT_EQ(genome.compare_mm(pack("ACGTT"), 3, 20, 100), 20u);
  EXPECT_EQ(genome.compare_mm(pack("CCGTACGT"), 3, 1, 100), 1u);
  EXPECT_EQ(genome.compare_mm(pack("TTACGTACGTTT"), 1, 1, 0), 0u);
}

TEST_F(packed_fixture, CompareMmStopsEarlyPastTheLimit) {
  auto genome = pack("AAAAAAAAAAAAAAAA");
  // The first full byte differs in all four bases: returned at once with limit 0.
  EXPECT_EQ(genome.compare_mm(pack("TTTTTTTT"), 1, 1, 0), 4u);
  EXPECT_EQ(genome.compare_mm(pack("TTTTTTTT"), 1, 1, 10), 8u);
}

// The mismatch sum the way a base-by-base walk forms it: penalty per differing
// base, tested against the limit after every fourth read base (and not after
// the last few when the read length is no multiple of four).
uint32_t compare_base_by_base(const bit_DNA_t& genome, const bit_DNA_t& read, uint64_t pos, unsigned penalty,
                              unsigned limit) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < read.size(); ++i) {
    sum += penalty * static_cast<uint64_t>(read.base(i) != genome.base(pos - 1 + i));
    if (i % 4 == 3 && sum > limit) break;
  }
  return static_cast<uint32_t>(sum);
}

TEST_F(packed_fixture, CompareMmAgreesWithABaseByBaseWalkEverywhere) {
  // Reads of lengths on and off word and byte bounds, near copies and random
  // ones, at every start, each shift and the genome's last bytes, with limits
  // that stop inside the first word, a later word, the tail bytes or never.
  MT_random rng(11);
  auto random_bases = [&](size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[static_cast<int>(4.0 * rng.uniform())];
    return s;
  };
  const std::string genome_text = random_bases(300);
  const bit_DNA_t genome = pack(genome_text);
  int compared = 0;
  for (const size_t len : {1u, 4u, 31u, 32u, 33u, 63u, 64u, 100u, 101u, 150u}) {
    for (uint64_t pos = 1; pos + len - 1 <= genome.size(); pos += len < 64 ? 1 : 3) {
      std::string text = genome_text.substr(pos - 1, len);
      for (size_t e = 0; e < text.size(); e += 9) text[e] = "ACGT"[static_cast<int>(4.0 * rng.uniform())];
      for (const std::string& variant : {text, random_bases(len)}) {
        const bit_DNA_t read = pack(variant);
        for (const unsigned penalty : {0u, 1u, 6u}) {
          for (const unsigned limit : {0u, 3u, 17u, 40u, 100u, 4000000000u}) {
            ASSERT_EQ(genome.compare_mm(read, pos, penalty, limit),
                      compare_base_by_base(genome, read, pos, penalty, limit))
                << "length " << len << " at " << pos << " penalty " << penalty << " limit " << limit;
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

TEST_F(packed_fixture, CompareMmRefusesWindowsOutsideTheGenome) {
  auto genome = pack("ACGTACGTAC");  // 10 bases, 3 bytes
  EXPECT_EQ(genome.compare_mm(pack("ACGT"), 13, 1, 100), 4294967295u);  // start byte past the end
  EXPECT_EQ(genome.compare_mm(pack("ACGT"), 8, 1, 100), 4294967295u);   // runs past the last base
  EXPECT_EQ(genome.compare_mm(pack("ACGT"), 0, 1, 100), 4294967295u);
  EXPECT_EQ(genome.compare_mm(pack("GTAC"), 7, 1, 100), 0u);            // ends exactly at the last base
}

TEST_F(packed_fixture, SerialisedFormRoundTripsAndRefusesShortStreams) {
  testing_support::scratch_dir dir;
  const std::string path = dir.file("g.gz");
  auto genome = pack("ACGTNNACGTTGCA");
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_TRUE(genome.write_serialised(out));
  gzclose(out);

  gzFile in = gzopen(path.c_str(), "rb");
  bit_DNA_t back;
  ASSERT_TRUE(back.read_serialised(in));
  gzclose(in);
  EXPECT_EQ(back.bytes, genome.bytes);
  EXPECT_EQ(back.bit_len, genome.bit_len);

  const std::string whole = testing_support::read_gzip_file(path);
  for (size_t cut : {size_t(0), size_t(7), size_t(15), whole.size() - 1}) {
    testing_support::write_gzip_file(path, whole.substr(0, cut));
    gzFile short_in = gzopen(path.c_str(), "rb");
    bit_DNA_t partial;
    EXPECT_FALSE(partial.read_serialised(short_in)) << cut;
    gzclose(short_in);
  }
  // A byte count that disagrees with the bit count is damage, not data.
  std::string bad = whole;
  bad[8] = 100;
  testing_support::write_gzip_file(path, bad);
  gzFile bad_in = gzopen(path.c_str(), "rb");
  bit_DNA_t damaged;
  EXPECT_FALSE(damaged.read_serialised(bad_in));
  gzclose(bad_in);
}

}  // namespace
