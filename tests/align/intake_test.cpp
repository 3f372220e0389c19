/*
 * Checks the edits a read goes through before alignment: barcode cut, quality conversion, quality
 * trimming, strand copy and primer search. Most steps change a fast_t in place, and conversion
 * reports failure as status 2 with a message naming the cause. Trimming reads qualities as
 * Phred+33, so it depends on conversion having run first; the last test drives prepare_mate
 * through that whole chain.
 */
#include "align/intake.hpp"

#include <gtest/gtest.h>

namespace {

fast_t fastq(const std::string& name, const std::string& seq, const std::string& qual) {
  fast_t r;
  r.name = name;
  r.seq = seq;
  r.qual = qual;
  r.is_fastq = true;
  return r;
}

// Formats 1 and 2 both move each character down by 31, from offset 64 to offset 33: 'J' (74)
// becomes '+' (43), which is score 10 in either scale.
TEST(Intake, IlluminaQualitiesShiftToPhred33) {
  fast_t r = fastq("r1", "ACGT", "@Jh~");
  std::string message;
  EXPECT_EQ(convert_quality(r, 1, message), 0);
  EXPECT_EQ(r.qual, "!+I_");
  fast_t r15 = fastq("r1", "A", "B");
  EXPECT_EQ(convert_quality(r15, 2, message), 0);
  EXPECT_EQ(r15.qual, "#");
}

TEST(Intake, QualityBelowTheIlluminaRangeStopsWithStatus2) {
  // '?' is 63, one below '@', so its score would be -1.
  fast_t r = fastq("read_7", "ACG", "@?@");
  std::string message;
  EXPECT_EQ(convert_quality(r, 1, message), 2);
  EXPECT_EQ(message,
            "ERROR: Quality format specification error: negative quality score\n"
            "Please check the quality format specified!\nread_7\n");
}

TEST(Intake, SolexaQualitiesGoThroughTheTable) {
  fast_t r = fastq("r", "ACGTA", ";<@J~");
  std::string message;
  EXPECT_EQ(convert_quality(r, 3, message), 0);
  // Solexa -5, -4, 0, 10, 62 -> Phred 1, 1, 3, 10, 62.
  EXPECT_EQ(r.qual, std::string({'"', '"', '$', '+', '_'}));
  // ':' is 58, score -6, one below the lowest Solexa score. This message ends with the quality
  // string, where the Illumina one ends with the read name.
  fast_t bad = fastq("r", "AC", "J:");
  EXPECT_EQ(convert_quality(bad, 3, message), 2);
  EXPECT_EQ(message,
            "ERROR: Solexa quality score out of range, should be between -5 and 62 (inclusive)\n"
            "Please check the quality format specified!\nJ:\n");
  fast_t any = fastq("r", "A", "I");
  EXPECT_EQ(convert_quality(any, 7, message), 2);
  EXPECT_EQ(message, "ERROR: unknown quality format\n");
}

TEST(Intake, FastaRecordsPassQualityStepsUnchanged) {
  fast_t r = fastq("r", "ACGTN", "*");
  // The flag must switch the quality steps off: '*' is below '@' and would fail conversion, and
  // its single character does not match the five bases.
  r.is_fastq = false;
  std::string message;
  EXPECT_EQ(convert_quality(r, 1, message), 0);
  trim_read(r, 20, 1);
  EXPECT_EQ(r.qual, "*");
  EXPECT_EQ(r.seq, "ACGTN");
  fast_t rc;
  reverse_copy(r, rc);
  EXPECT_EQ(rc.seq, "NACGT");
  EXPECT_EQ(rc.qual, "*");
}

// The sum adds limit minus score from the last base backwards. For three '#' (score 2) and limit
// 20 it runs 18, 36, 54, then falls at the first 'I' (40). The peak is at index 7 and that base is
// kept, giving 8. In the second row '6' scores 21, so the sum is negative at once and the low
// bases before it are not reached.
TEST(Intake, TrimmingKeepsThePeakOfTheRunningSum) {
  struct row {
    std::string qual;
    int limit, min_len;
    size_t kept;
  };
  const row rows[] = {
      {"IIIIIII###", 20, 5, 8},         // the first low base stays
      {"IIIIIII##6", 20, 5, 10},        // last base above the limit: whole
      {"IIIIIII###", 20, 9, 9},         // never below min_len
      {std::string(50, '#'), 20, 50, 50},
      {std::string(60, '#'), 20, 50, 50},
      {"IIIIIII###", 0, 5, 10},         // a limit of 0 trims nothing
  };
  for (const row& r : rows) {
    fast_t read = fastq("r", std::string(r.qual.size(), 'A'), r.qual);
    trim_read(read, r.limit, r.min_len);
    EXPECT_EQ(read.seq.size(), r.kept) << r.qual << " " << r.limit;
    EXPECT_EQ(read.qual, r.qual.substr(0, r.kept));
  }
}

TEST(Intake, BarcodeIsCutOnlyFromLongerReads) {
  fast_t r = fastq("r", "ACGTTTGCA", "ABCDEFGHI");
  std::string barcode = "old";
  cut_barcode(r, 4, barcode);
  EXPECT_EQ(barcode, "ACGT");
  EXPECT_EQ(r.seq, "TTGCA");
  EXPECT_EQ(r.qual, "EFGHI");
  // A read no longer than the barcode is left whole, and the barcode is emptied so that the
  // previous read's value does not carry over.
  fast_t short_read = fastq("r", "ACGT", "ABCD");
  cut_barcode(short_read, 4, barcode);
  EXPECT_EQ(barcode, "");
  EXPECT_EQ(short_read.seq, "ACGT");
  EXPECT_EQ(short_read.qual, "ABCD");
}

TEST(Intake, PhaseSeqPrimerIsFoundWithUpToTwoDifferences) {
  const std::string primer = "GTTGGGTGTGTTTGG";
  const std::string filler(40, 'A');
  std::string two = primer;
  two[0] = 'A';
  two[7] = 'C';
  std::string three = two;
  three[14] = 'A';
  struct row {
    std::string seq;
    int cut;
  };
  // The cut is 31 plus the primer's offset, or -1 when there is none. In the last row the second
  // primer starts at index 32, one past 31, so j is 1 and the cut 94.
  const row rows[] = {
      {primer + filler, 31},
      {"C" + two + filler, 32},
      {"C" + three + filler, -1},
      {primer + std::string(17, 'A'), -1},  // 32 bases: too short
      {primer + std::string(18, 'A'), 31},  // 33 bases
      {"AAA" + primer + std::string(15, 'A'), 32},  // cut 34 bounded by L - 1
      // Long read with a second primer 31 bases after the first one: 93 + j.
      {primer + std::string(16, 'C') + "A" + primer + std::string(60, 'C'), 94},
  };
  for (const row& r : rows) EXPECT_EQ(trim_phase_seq_primer(r.seq), r.cut) << r.seq;
}

TEST(Intake, PrepareMateAppliesTheEditsInOrder) {
  pike_params_t params;
  params.barcode_len = 2;
  params.qual_format = 1;
  params.trim = true;
  params.trim_qual = 20;
  params.min_len = 3;
  // Cutting two bases leaves hhhhhhSB, which shifts to IIIIII4#. From the end the sum is 18, then
  // 19 at the '4', then -1, so seven bases stay. Trimmed before the shift, 'S' and 'B' would score
  // 50 and 33 and nothing would go.
  fast_t r = fastq("r", "GGACGTACGT", "hhhhhhhhSB");
  std::string barcode, message;
  EXPECT_EQ(prepare_mate(&params, r, barcode, message), 0);
  EXPECT_EQ(barcode, "GG");
  // After the shift: I x 6, 4 (Phred 19), # (2): the sum peaks at the 4.
  EXPECT_EQ(r.seq, "ACGTACG");
  EXPECT_EQ(r.qual, "IIIIII4");
}

}  // namespace
