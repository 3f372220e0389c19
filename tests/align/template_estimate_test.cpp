/*
 * Checks the template length estimate at three levels. The TemplateSummary tests first feed plain
 * vectors of lengths to the summary, fit and warning functions, then search pairs on an in-memory
 * reference to see which of them yield a length. The LongTemplates tests run the command line on
 * simulated lambda pairs and read the estimate or warning from standard error and the records from
 * standard output. Their index and read files are made once in SetUpTestSuite and shared through a
 * static directory.
 */
#include "align/template_estimate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/search_state.hpp"
#include "align/support/pair_run.hpp"
#include "align/support/sam_fixtures.hpp"
#include "cli/text.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::mate2_of;
using testing_support::pair_run;
using testing_support::random_dna;
using testing_support::record_fields;
using testing_support::revcomp;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

std::vector<int64_t> repeated(int64_t value, size_t n) { return std::vector<int64_t>(n, value); }

std::vector<int64_t> one_to(int64_t n) {
  std::vector<int64_t> v;
  for (int64_t i = n; i >= 1; --i) v.push_back(i);  // unsorted on purpose
  return v;
}

// Each row gives the lengths and the expected summary; 29 lengths are refused and 30 are enough.
// In the outlier row the maximum follows from the shifted quartiles: 79 + 3 * (79 - 27) = 235.
TEST(TemplateSummary, QuartilesAndBoundsFromTheTemplates) {
  struct row {
    std::vector<int64_t> lengths;
    bool enough;
    int64_t q1, median, q3;
    int32_t avg, max;
    const char* why;
  };
  std::vector<int64_t> with_outliers = one_to(100);
  for (int i = 0; i < 5; ++i) with_outliers.push_back(9000);
  const row rows[] = {
      {repeated(300, 29), false, 0, 0, 0, 0, 0, "too few pairs"},
      {repeated(300, 30), true, 300, 300, 300, 300, 300, "one length: no spread"},
      // Quartiles at ranks 25, 50, 75 of 1..100; the mean plus four sd (166.6)
      // stays below the upper quartile plus three ranges (75 + 3 * 49).
      {one_to(100), true, 26, 51, 75, 51, 222, "1 to 100"},
      // Five far templates move the quartiles by a rank and stay out of the mean.
      {with_outliers, true, 27, 53, 79, 51, 235, "with outliers"},
  };
  for (const row& c : rows) {
    template_summary_t s;
    ASSERT_EQ(summarize_templates(c.lengths, s), c.enough) << c.why;
    // A refused summary has no figures to compare, so the zeros in that row are placeholders.
    if (!c.enough) continue;
    EXPECT_EQ(s.count, c.lengths.size()) << c.why;
    EXPECT_EQ(s.q1, c.q1) << c.why;
    EXPECT_EQ(s.median, c.median) << c.why;
    EXPECT_EQ(s.q3, c.q3) << c.why;
    EXPECT_EQ(s.avg_tlen, c.avg) << c.why;
    EXPECT_EQ(s.max_tlen, c.max) << c.why;
  }
  template_summary_t s;
  ASSERT_TRUE(summarize_templates(with_outliers, s));
  // The unrounded mean shows that the outliers were dropped: with the five 9000s it would be 50050
  // / 105, about 477.
  EXPECT_NEAR(s.mean, 50.5, 1e-9);
  // The tolerance is tight enough to tell the divisor n - 1, which gives 29.01 for 1 to 100, from
  // the divisor n, which gives 28.87.
  EXPECT_NEAR(s.sd, 29.01, 0.01);
}

TEST(TemplateSummary, ALibraryFitsWhenFewAreLongerAndTheMedianIsNear) {
  // Templates 501 to 700: quartiles 551, 601, 650.
  std::vector<int64_t> lengths;
  for (int64_t t = 501; t <= 700; ++t) lengths.push_back(t);
  template_summary_t s;
  ASSERT_TRUE(summarize_templates(lengths, s));
  struct row {
    int32_t avg, max;
    bool fits;
    // Expected percentage of templates longer than max. It is checked whatever the verdict: the
    // last row fails on its median alone and still expects 0.
    double above;
  };
  const row rows[] = {
      {600, 700, true, 0.0},     // all within
      {600, 690, true, 5.0},     // 10 of 200 above: 5 % is still fine
      {600, 689, false, 5.5},    // 11 above
      {250, 550, false, 75.0},   // the defaults
      {500, 1000, true, 0.0},    // the median 101 off: within a quarter of 500
      {450, 1000, false, 0.0},   // 151 off: more than that and than the range of 99
  };
  for (const row& c : rows) {
    // Starts at a value no row expects, so a call that leaves it unset fails even where 0 is
    // right.
    double above = -1;
    EXPECT_EQ(templates_fit(lengths, s, c.avg, c.max, above), c.fits) << c.avg << " " << c.max;
    EXPECT_NEAR(above, c.above, 1e-9) << c.avg << " " << c.max;
  }
  EXPECT_EQ(template_warning(lengths, 250, 600, 700), "");
  // The figures follow from the lengths 501 to 700: 551 to 700 are 150 of 200, hence 75.0%; the
  // mean 600.5 rounds to 601; and 650 + 3 * (650 - 551) = 947.
  EXPECT_EQ(template_warning(lengths, 250, 250, 550),
            "Warning: the read pairs do not fit -m 250 -i 550: of 200 pairs placed uniquely in proper orientation "
            "(of the first 250), 75.0% have templates above 550 and the quartiles are 551, 601, 650; -m 601 -i "
            "947, or --infer_tlen, would fit them");
  // All 29 templates exceed 550, yet the warning stays empty because the count is below the 30 a
  // summary needs.
  EXPECT_EQ(template_warning(repeated(900, 29), 29, 250, 550), "");  // too few to say
}

TEST(TemplateSummary, OnlyPairsWithBothMatesPlacedOnceCount) {
  std::string chr1 = random_dna(30000, 61);
  const std::string chr2 = random_dna(5000, 62);
  // A copy of the 100 bases at 20000 sits at 25000: reads there have two places.
  chr1.replace(24999, 100, chr1.substr(19999, 100));
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  struct row {
    std::string mate1, mate2;
    // Distance between the outer ends of the pair, or 0 when the pair must not count. In the first
    // row mate 1 starts at offset 999 and mate 2 covers offsets 1599 to 1698, which makes 700.
    int64_t template_length;
    const char* why;
  };
  const std::string genome = chr1 + chr2;
  const row rows[] = {
      {chr1.substr(999, 100), mate2_of(chr1, 999, 700), 700, "a proper pair"},
      {mate2_of(chr1, 2999, 450), chr1.substr(2999, 100), 450, "the fragment the other way round"},
      {chr1.substr(999, 100), mate2_of(chr1, 999, 9000), 9000, "far, still a template"},
      {chr1.substr(999, 100), mate2_of(chr1, 999, 12000), 0, "farther than any library"},
      {chr1.substr(999, 100), revcomp(mate2_of(chr1, 999, 700)), 0, "both mates on one strand of the genome"},
      {chr1.substr(19999, 100), mate2_of(chr1, 19999, 400), 0, "mate 1 placed twice"},
      {chr1.substr(29849, 100), revcomp(chr2.substr(100, 100)), 0, "mates on two chromosomes"},
      {chr1.substr(999, 100), random_dna(100, 63), 0, "mate 2 not found"},
  };
  for (const row& c : rows) {
    // No pairing is run: unique_pair_template works from the state the search of both mates
    // leaves. One pair_run serves all rows because search begins a new read each time.
    run.search(c.mate1, c.mate2);
    EXPECT_EQ(unique_pair_template(*run.st), c.template_length) << c.why;
  }
}

// The whole run on the lambda genome: 2 x 150 pairs from templates of 600 +- 80,
// longer than the default -i 550.
class LongTemplates : public testing::Test {
 protected:
  // The steps build on each other: the FASTA must exist before it is indexed and before reads are
  // drawn from it. The \"long\" set does not fit the default lengths, while the \"short\" set, 300
  // +- 50, does.
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    write_file(dir->file("lambda.fa"),
               testing_support::read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
    const auto idx = run_cli({"index", dir->file("lambda.fa"), "20", dir->file("lambda.pidx")});
    ASSERT_EQ(idx.status, 0) << idx.err;
    const auto sim = run_cli(
        {"pair_reads", dir->file("lambda.fa"), "150", "150", "3000", "1", "600", "80", "0", dir->file("long")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    const auto fit = run_cli(
        {"pair_reads", dir->file("lambda.fa"), "100", "100", "1000", "1", "300", "50", "0", dir->file("short")});
    ASSERT_EQ(fit.status, 0) << fit.err;
  }
  static void TearDownTestSuite() { delete dir; }
  // Here set is the stem of the two mate files, so a test can add a set of its own by writing
  // stem_1.fq and stem_2.fq to the shared directory, as is done for \"few\".
  static testing_support::cli_result align(const std::string& set, std::vector<std::string> extra) {
    std::vector<std::string> args = {"align", dir->file("lambda.pidx"), "-1", dir->file(set + "_1.fq"), "-2",
                                     dir->file(set + "_2.fq")};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args);
  }
  // The line of standard error that starts with prefix, or "".
  static std::string line_of(const std::string& err, const std::string& prefix) {
    for (const std::string& line : testing_support::lines_of(err))
      if (line.rfind(prefix, 0) == 0) return line;
    return "";
  }
  static scratch_dir* dir;
};

scratch_dir* LongTemplates::dir = nullptr;

TEST_F(LongTemplates, TheEstimateIsTheLibrarysWhateverTheThreads) {
  const auto one = align("long", {"--infer_tlen", "-p", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string said = line_of(one.err, "[--infer_tlen] ");
  ASSERT_NE(said, "") << one.err;
  // First and last occurrence being the same means exactly one; the check above has already ruled
  // out that both are npos.
  EXPECT_EQ(one.err.find("[--infer_tlen] "), one.err.rfind("[--infer_tlen] ")) << "said once";
  // The whole line is compared, so the counts and quartiles in it must not vary with the number of
  // threads either.
  for (const char* threads : {"3", "8"})
    EXPECT_EQ(line_of(align("long", {"--infer_tlen", "-p", threads}).err, "[--infer_tlen] "), said) << threads;

  // "...; using -m M -i I": M within 5 % of 600, I above the longest templates.
  const size_t at = said.find("using -m ");
  ASSERT_NE(at, std::string::npos) << said;
  // Split at spaces the text reads using, -m, M, -i, I, so the numbers are words 2 and 4.
  const auto words = split(said.substr(at), ' ');
  ASSERT_GE(words.size(), 5u) << said;
  const int m = std::stoi(words[2]), i = std::stoi(words[4]);
  EXPECT_NEAR(m, 600, 30) << said;
  // The accepted range is 840 to 1080. For a bell-shaped spread of 80 the quartiles lie near 546
  // and 654, and 654 + 3 * 108 = 978 falls well inside it.
  EXPECT_GE(i, 600 + 3 * 80) << said;
  EXPECT_LE(i, 600 + 6 * 80) << said;

  // Every record, the first pairs' included, is the one -m and -i give.
  const auto given = align("long", {"-p", "1", "-m", std::to_string(m), "-i", std::to_string(i)});
  ASSERT_EQ(given.status, 0) << given.err;
  // Equal records mean that the pairs read to make the estimate were also aligned with it and not
  // with the defaults. Comparing inside EXPECT_TRUE keeps a failure from printing thousands of
  // records.
  EXPECT_TRUE(record_fields(one.out) == record_fields(given.out));
  EXPECT_EQ(line_of(given.err, "Warning: the read pairs"), "");

  // The pairs come out proper, where the defaults leave most of them discordant.
  int proper = 0, proper_default = 0;
  // FLAG bit 2 marks a properly paired record. Both mates carry it, so the limits below are out of
  // 2 * 3000 records: at least 5880 with the estimate, fewer than 4500 with the defaults.
  for (const auto& rec : record_fields(one.out)) proper += (testing_support::flag_of(rec) & 2) != 0;
  const auto plain = align("long", {"-p", "2"});
  for (const auto& rec : record_fields(plain.out)) proper_default += (testing_support::flag_of(rec) & 2) != 0;
  EXPECT_GE(proper, 2 * 3000 * 98 / 100);
  EXPECT_LT(proper_default, 2 * 3000 * 3 / 4);
}

// Covers the option together with one given value, which is kept while the other is estimated,
// with both given, which leaves nothing to estimate, and with too small an input.
TEST_F(LongTemplates, GivenValuesWinAndTooFewPairsKeepTheDefaults) {
  const auto avg = align("long", {"--infer_tlen", "-m", "500"});
  ASSERT_EQ(avg.status, 0) << avg.err;
  const std::string said = line_of(avg.err, "[--infer_tlen] ");
  EXPECT_NE(said.find("using -m 500 (given) -i "), std::string::npos) << said;
  const auto both = align("long", {"--infer_tlen", "-m", "500", "-i", "800"});
  EXPECT_EQ(line_of(both.err, "[--infer_tlen] "), "[--infer_tlen] -m and -i are given: no estimate");
  EXPECT_TRUE(record_fields(both.out) == record_fields(align("long", {"-m", "500", "-i", "800"}).out));

  // Twenty pairs are too few for quartiles.
  const auto lines1 = testing_support::lines_of(testing_support::read_file(dir->file("long_1.fq")));
  const auto lines2 = testing_support::lines_of(testing_support::read_file(dir->file("long_2.fq")));
  std::string few1, few2;
  // A FASTQ record takes four lines, so 80 lines are 20 pairs; cutting both files at the same line
  // keeps the mates in step.
  for (size_t k = 0; k < 80; ++k) {
    few1 += lines1[k] + "\n";
    few2 += lines2[k] + "\n";
  }
  write_file(dir->file("few_1.fq"), few1);
  write_file(dir->file("few_2.fq"), few2);
  const auto few = align("few", {"--infer_tlen"});
  ASSERT_EQ(few.status, 0) << few.err;
  // The number after \"Only\" is left open, since it depends on how many of the 20 pairs are
  // placed once. A missing line comes back as \"\" and fails here too.
  EXPECT_NE(line_of(few.err, "[--infer_tlen] Only ").find("of the first 20 pairs have both mates placed once in "
                                                          "proper orientation: keeping -m 250 -i 550"),
            std::string::npos)
      << few.err;
}

TEST_F(LongTemplates, WithoutTheOptionALibraryThatDoesNotFitIsNamedOnce) {
  const auto r = align("long", {"-p", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The prefix ends before the counts and quartiles, which depend on the simulated reads.
  const std::string warning = line_of(r.err, "Warning: the read pairs do not fit -m 250 -i 550: of ");
  ASSERT_NE(warning, "") << r.err;
  EXPECT_EQ(r.err.find("Warning: the read pairs"), r.err.rfind("Warning: the read pairs")) << "said once";
  EXPECT_NE(warning.find(", or --infer_tlen, would fit them"), std::string::npos) << warning;
  // A library of 300 +- 50 fits the defaults: nothing is said.
  const auto fits = align("short", {});
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(line_of(fits.err, "Warning: the read pairs"), "") << fits.err;
  // And the single-end runs have nothing to check.
  const auto single = run_cli({"align", dir->file("lambda.pidx"), "-1", dir->file("long_1.fq"), "--infer_tlen"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(line_of(single.err, "[--infer_tlen] "),
            "[--infer_tlen] The reads are not paired: no template length to estimate");
}

}  // namespace
