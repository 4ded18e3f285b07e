/*
 * Checks the text written for GWAS-SSF output, namely chromosome codes, the header line and single
 * rows, against literal strings. The row tests split a marker-information line, overwrite its
 * chromosome and position as a VCF record would, build an AssociationRow with MakeRow and pass it
 * to GwasSsfLine. That call returns the finished line, or an empty string for a row that is left
 * out, and hands the chromosome and position back through its last two arguments.
 */
#include "output/GwasSsf.h"

#include <gtest/gtest.h>

#include <string>

#include "input/Marker.h"

namespace
{

// A Wald-tested row of trait T2D for marker, 100 cases and 200 controls.
AssociationRow MakeRow(const MarkerFields& marker)
{
   AssociationRow row;
   row.trait = "T2D";
   // The row holds a pointer, so the marker has to outlive it; the tests keep both as locals, the
   // marker declared first.
   row.marker = &marker;
   row.frequency = MarkerFrequency(marker);
   row.quality = MarkerQuality(marker);
   row.cases = 100;
   row.controls = 200;
   row.wald = true;
   // The statistics agree with each other: (0.5 / 0.25) squared is 4, whose upper tail with one
   // degree of freedom is about 0.0455.
   row.effect = 0.5;
   row.stderror = 0.25;
   row.chisq = 4;
   row.pvalue = 0.0455;
   return row;
}

} // namespace

TEST(GwasSsf, CodesChromosomesAsTheFormatDoes)
{
   struct Case
   {
      const char* chrom;
      // 0 where the name has no code: a contig, an empty name, a bare "chr", or a number outside 1
      // to 26 such as 27.
      int code;
   };
   // The names read as ChromosomeCode reads them: leading zeros ignored, 25 and XY (X's
   // pseudo-autosomal parts) on X, 26 MT.
   const Case cases[] = {{"1", 1},     {"22", 22},   {"chr7", 7},       {"CHR7", 7}, {"X", 23},
                         {"chrX", 23}, {"x", 23},    {"23", 23},        {"Y", 24},   {"24", 24},
                         {"MT", 25},   {"chrM", 25}, {"25", 23},        {"26", 25},  {"0", 0},
                         {"07", 7},    {"XY", 23},   {"GL000192.1", 0}, {"", 0},     {"chr", 0},
                         {"chr09", 9}, {"001", 1},   {"27", 0},         {"00", 0},   {"123", 0}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.chrom);
      EXPECT_EQ(GwasSsfChromosome(c.chrom), c.code);
   }
}

TEST(GwasSsf, WritesTheMandatoryColumnsThenTheOptionalOnes)
{
   EXPECT_EQ(GwasSsfHeader(),
             "chromosome\tbase_pair_location\teffect_allele\tother_allele\tbeta\t"
             "standard_error\teffect_allele_frequency\tp_value\tvariant_id\trsid\tn\tinfo\t"
             "odds_ratio\tci_lower\tci_upper\n");
   struct Case
   {
      const char* title;
      const char* line;  // marker-information line
      const char* chrom; // chromosome of a VCF record, or empty
      long long position;
      // A P within the normal range is printed as given. For 0 and for 1e-301 the expected text
      // comes from chisq instead, so these two cases need a chisq that fits the P they stand for.
      double pvalue, chisq;
      std::string expected; // the line without its first seven fields
   };
   // exp(0.5), 0.5 -/+ 1.96 * 0.25
   const std::string tail = "\t300\t0.8\t1.6487212707001282\t0.010000000000000009\t0.99\n";
   // variant_id is chromosome, position, REF and ALT. For a VCF record REF is the second allele,
   // so "rs12 G A" on X at 1500 gives 23_1500_A_G; a name with a position only leaves REF unknown
   // and gives #NA. The 300 in the tail is 100 cases plus 200 controls.
   const Case cases[] = {
       {"VCF record: REF is A2", "rs12 G A 0.3 0.3 0.9 0.8", "chrX", 1500, 0.0455, 4,
        "23\t1500\tG\tA\t0.5\t0.25\t0.3\t0.0455\t23_1500_A_G\trs12" + tail},
       {"name with REF and ALT", "1:100:C:T T C 0.3 0.3 0.9 0.8", "", -1, 0.0455, 4,
        "1\t100\tT\tC\t0.5\t0.25\t0.3\t0.0455\t1_100_C_T\t#NA" + tail},
       {"name with a position only", "chr2:300 A G 0.3 0.3 0.9 0.8", "", -1, 0.0455, 4,
        "2\t300\tA\tG\t0.5\t0.25\t0.3\t0.0455\t#NA\t#NA" + tail},
       // R: 2 * pnorm(-sqrt(5000), log.p = TRUE) / -log(10) = 1087.684, 10^-1087.684 =
       // 2.07092e-1088.
       {"p-value below the range of a double", "rs1 A G 0.3 0.3 0.9 0.8", "7", 42, 0, 5000,
        "7\t42\tA\tG\t0.5\t0.25\t0.3\t2.07092e-1088\t7_42_G_A\trs1" + tail},
       // R: pchisq(1385.5, 1, lower.tail = FALSE) = 2.97387e-303 (the table's P is not used).
       {"p-value below 1e-300 from the chi-square", "rs1 A G 0.3 0.3 0.9 0.8", "7", 42, 1e-301,
        1385.5, "7\t42\tA\tG\t0.5\t0.25\t0.3\t2.97387e-303\t7_42_G_A\trs1" + tail},
       {"quality above 1 is no info", "rs1 A G 0.3 0.3 0.9 1.02", "7", 42, 0.0455, 4,
        "7\t42\tA\tG\t0.5\t0.25\t0.3\t0.0455\t7_42_G_A\trs1\t300\t#NA\t1.6487212707001282\t"
        "0.010000000000000009\t0.99\n"},
       {"rs with letters is no rsid", "rs1a A G 0.3 0.3 0.9 0.8", "7", 42, 0.0455, 4,
        "7\t42\tA\tG\t0.5\t0.25\t0.3\t0.0455\t7_42_G_A\t#NA" + tail},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      MarkerFields marker = SplitMarkerLine(c.line);
      marker.chrom = c.chrom;
      marker.position = c.position;
      AssociationRow row = MakeRow(marker);
      row.pvalue = c.pvalue;
      row.chisq = c.chisq;
      int chromosome = 0;
      long long position = 0;
      std::string line = GwasSsfLine(row, chromosome, position);
      // expected starts at the chromosome and ends with the line break, so the comparison spans a
      // complete line.
      EXPECT_EQ(line.substr(0, c.expected.size()), c.expected);
      // With position -1 the place comes from the marker's name, so the number is read from the
      // second field of the line; stoll stops at the next tab.
      EXPECT_EQ(position,
                c.position > 0 ? c.position : std::stoll(line.substr(line.find('\t') + 1)));
      EXPECT_EQ(chromosome, std::stoi(line));
   }
}

TEST(GwasSsf, LeavesOutRowsTheFormatCannotHold)
{
   struct Case
   {
      const char* title;
      const char* line;
      const char* chrom;
      long long position;
      bool wald;
   };
   // Each row has one thing that keeps it out. A quality above 1 is not among them: it costs the
   // row its info value, not its place.
   const Case cases[] = {
       {"no position", "rs1 A G 0.3 0.3 0.9 0.8", "", -1, true},
       {"position 0", "1:0 A G 0.3 0.3 0.9 0.8", "", -1, true},
       {"a contig", "rs1 A G 0.3 0.3 0.9 0.8", "GL000192.1", 10, true},
       {"no Wald test", "rs1 A G 0.3 0.3 0.9 0.8", "1", 10, false},
       {"a symbolic allele", "rs1 <DEL> G 0.3 0.3 0.9 0.8", "1", 10, true},
       {"a missing allele", "rs1 * G 0.3 0.3 0.9 0.8", "1", 10, true},
       {"a line without alleles", "rs1 A G 0.3", "1", 10, true},
       {"no frequency", "rs1 A G NA 0.3 0.9 0.8", "1", 10, true},
       {"a frequency above 1", "rs1 A G 1.2 0.3 0.9 0.8", "1", 10, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      MarkerFields marker = SplitMarkerLine(c.line);
      marker.chrom = c.chrom;
      marker.position = c.position;
      AssociationRow row = MakeRow(marker);
      row.wald = c.wald;
      int chromosome = 0;
      long long position = 0;
      EXPECT_EQ(GwasSsfLine(row, chromosome, position), "");
   }
}
