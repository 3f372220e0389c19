/*
 * Checks how a filled record becomes a line of text, how many tags a record can hold, and which
 * tags each kind of line carries in which order. The first tests work on records and tag lists
 * alone. The form tests run real searches against a reference with a planted repeat, pass the
 * outcome to route_single or route_pair, and compare the name and type of each tag, not its value.
 * Barcodes are put into the state after the search and before the lines are written.
 */
#include "align/sam_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "align/output_routing.hpp"
#include "align/search_state.hpp"
#include "align/support/pair_run.hpp"
#include "align/support/single_search.hpp"
#include "cli/text.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::mate2_of;
using testing_support::random_dna;

TEST(sam_writer, MandatoryFieldsStarsAndTagsAsGiven) {
  const std::string md = "10A89", bases = "ACGTN", quals = "II#II";
  struct row {
    const char* what;
    sam_record_t rec;
    std::string line;
  };
  std::vector<row> rows;
  // Each row starts from a default record and its filler sets just the fields it is about, so the
  // rest of the line shows the defaults.
  auto add = [&](const char* what, auto fill, const std::string& line) {
    row r{what, {}, line};
    fill(r.rec);
    rows.push_back(r);
  };
  add(
      "every field and every tag type",
      [&](sam_record_t& r) {
        r.qname = "q1";
        r.flag = 99;
        r.rname = "chr2";
        r.pos = 4294967296ull;  // past 32 bits
        r.mapq = 60;
        r.cigar = "3S2M";
        r.rnext = "=";
        r.pnext = 300;
        r.tlen = -300;
        r.seq = bases;
        r.qual = quals;
        r.tags.add_int("NM", 1);
        r.tags.add_char("XT", 'U');
        r.tags.add_text("MD", md);
        r.tags.add_int("XD", -2);
      },
      "q1\t99\tchr2\t4294967296\t60\t3S2M\t=\t300\t-300\tACGTN\tII#II\tNM:i:1\tXT:A:U\tMD:Z:10A89\tXD:i:-2\n");
  add(
      "no placement: the defaults",
      [&](sam_record_t& r) {
        r.qname = "q2";
        r.flag = 4;
        r.seq = bases;
        r.qual = quals;
      },
      "q2\t4\t*\t0\t0\t*\t*\t0\t0\tACGTN\tII#II\n");
  add(
      "a read without bases",
      [&](sam_record_t& r) {
        // Neither bases nor qualities are set, and both must print as a star rather than leave an
        // empty column.
        r.qname = "q3";
        r.flag = 141;
      },
      "q3\t141\t*\t0\t0\t*\t*\t0\t0\t*\t*\n");
  add(
      "a FASTA read keeps its quality placeholder; an empty text tag stays empty",
      [&](sam_record_t& r) {
        r.qname = "q4";
        r.seq = bases;
        r.qual = "*";
        r.tags.add_text("BC", "");
        r.tags.add_int("AM", 0);
      },
      "q4\t0\t*\t0\t0\t*\t*\t0\t0\tACGTN\t*\tBC:Z:\tAM:i:0\n");
  for (const row& r : rows) {
    // Text already in the buffer must survive, since the record is appended to it.
    std::string out = "kept\n";
    append_sam_record(out, r.rec);
    EXPECT_EQ(out, "kept\n" + r.line) << r.what;
  }
}

TEST(sam_writer, TagListHoldsItsCapacityAndRefusesMore) {
  sam_tags_t tags;
  // The same name is added each time: the capacity counts entries, not different names.
  for (size_t i = 0; i < sam_tags_t::capacity; ++i) tags.add_int("X0", static_cast<long long>(i));
  EXPECT_EQ(tags.size(), sam_tags_t::capacity);
  EXPECT_THROW(tags.add_int("X1", 0), std::length_error);
  // The refused tag must leave the list as it was.
  EXPECT_EQ(tags.size(), sam_tags_t::capacity);
}

// Every form a read or pair is written in, with all run tags and an
// alternative to list, carries its tags in its own order.
struct forms_fixture : testing::Test {
  std::string ref;
  std::string read;  // aligns at 1000 and, with one mismatch, at 4000
  void SetUp() override {
    ref = random_dna(6000, 81);
    // Offset 999 is position 1000 and offset 3999 is position 4000. The single changed base makes
    // the second place worse than the first, so the read has one best hit and one alternative.
    std::string copy = ref.substr(999, 100);
    copy[60] = copy[60] == 'A' ? 'C' : 'A';
    ref.replace(3999, 100, copy);
    read = ref.substr(999, 100);
  }
  static void with_run_tags(pike_params_t& p) {
    p.barcode_len = 4;
    p.has_rg = p.has_pu = p.has_lb = p.add_pg = true;
    p.rg_id = "g";
    p.pu = "u";
    p.lb = "l";
  }
  // "NM:i", "XT:A", ... of every line.
  static std::vector<std::vector<std::string>> heads(const std::string& sam) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : testing_support::lines_of(sam)) {
      const auto f = split(line, '\t');
      std::vector<std::string> h;
      // Four characters keep the name and type, such as "NM:i", and drop the value, which differs
      // from read to read.
      for (size_t i = 11; i < f.size(); ++i) h.push_back(f[i].substr(0, 4));
      out.push_back(h);
    }
    return out;
  }
  using heads_t = std::vector<std::string>;
  // This is the order in which the run tags must appear, after the tags of the alignment and
  // before any XA.
  const heads_t run_tags = {"BC:Z", "RG:Z", "PU:Z", "LB:Z", "PG:Z"};
  // Appends b and then c to its own copy of a. The default for c serves lines that list no
  // alternative.
  heads_t join(heads_t a, const heads_t& b, heads_t c = {}) const {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  }
};

TEST_F(forms_fixture, SingleEndForms) {
  testing_support::mini_run run({{"chr1", ref}}, 22);
  with_run_tags(run.params);
  search_state_t st(&run.params);
  st.name = "r";
  // Tags of a mapped single-end line, in order; the run tags follow them.
  const heads_t mapped = {"NM:i", "XM:i", "XO:i", "XG:i", "H0:i", "H1:i", "XL:i", "XR:i", "XD:i", "XT:A", "MD:Z"};
  const struct {
    const char* what;
    bool all_hits;
    std::string seq;
    std::vector<heads_t> lines;
  } forms[] = {
      {"mapped, with its alternative", false, read, {join(mapped, run_tags, {"XA:Z"})}},
      {"mapped, the alternative on a line of its own", true, read, {join(mapped, run_tags), join(mapped, run_tags)}},
      {"unmapped", false, random_dna(100, 82), {run_tags}},
  };
  for (const auto& f : forms) {
    // The search state was built on a pointer to these parameters, so the change applies to the
    // next search without building a new state.
    run.params.all_hits = f.all_hits;
    const single_hit_t hit = testing_support::search_single_read(st, f.seq);
    st.barcode[0] = "ACGT";
    std::string sam, side1, side2;
    route_single({&sam, &side1, &side2}, st, hit);
    // With all hits on, two lines are expected and neither has XA: the alternative moves from the
    // list to a line of its own.
    EXPECT_EQ(heads(sam), f.lines) << f.what << "\n" << sam;
  }
}

TEST_F(forms_fixture, PairForms) {
  testing_support::pair_run run({{"chr1", ref}});
  with_run_tags(run.params());
  // A lone mapped mate carries XD:i:, a mate of a mapped pair does not.
  const heads_t both = {"NM:i", "XM:i", "XO:i", "XG:i", "H0:i", "H1:i", "XL:i", "XR:i", "XT:A", "MD:Z", "AM:i", "SM:i"};
  const heads_t lone = {"NM:i", "XM:i", "XO:i", "XG:i", "H0:i", "H1:i", "XL:i",
                        "XR:i", "XD:i", "XT:A", "MD:Z", "AM:i", "SM:i"};
  // A mate without a placement keeps AM and SM, unlike an unmapped single-end read, which carries
  // the run tags alone.
  const heads_t unplaced = join({"AM:i", "SM:i"}, run_tags);
  const std::string nowhere = random_dna(100, 83);
  const struct {
    const char* what;
    std::string mate1, mate2;
    pair_outcome_t outcome;
    std::vector<heads_t> lines;
  } forms[] = {
      {"both mapped, mate 1 with an alternative",
       read,
       mate2_of(ref, 999, 300),
       pair_outcome_t::both_mapped,
       {join(both, run_tags, {"XA:Z"}), join(both, run_tags)}},
      {"mate 1 mapped, mate 2 not", read, nowhere, pair_outcome_t::one_mapped,
       {join(lone, run_tags, {"XA:Z"}), unplaced}},
      {"mate 2 mapped, mate 1 not", nowhere, read, pair_outcome_t::one_mapped,
       {unplaced, join(lone, run_tags, {"XA:Z"})}},
      {"neither mapped", nowhere, random_dna(100, 84), pair_outcome_t::none_mapped, {unplaced, unplaced}},
  };
  for (const auto& f : forms) {
    // Search and pairing are called separately so that the barcodes can be set between them.
    run.search(f.mate1, f.mate2);
    run.st->barcode[0] = "ACGT";
    run.st->barcode[1] = "TTTT";
    run.result = pair_mates(*run.st, run.ps, run.dp_count);
    // Checked first, because the expected tags make sense only for this outcome.
    ASSERT_EQ(run.result.outcome, f.outcome) << f.what;
    std::string sam, side1, side2;
    route_pair({&sam, &side1, &side2}, *run.st, run.ps, run.result);
    EXPECT_EQ(heads(sam), f.lines) << f.what << "\n" << sam;
  }
}

}  // namespace
