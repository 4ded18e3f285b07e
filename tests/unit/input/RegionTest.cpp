/*
 * Checks how region texts and comma lists are taken apart and how chromosome names are compared
 * and printed. ParseRegions returns one Region per comma-separated item and marks an item that
 * fits no form instead of stopping; RefuseRegion is the call that stops the run with the forms to
 * write. The chromosome tests hold ChromosomeCode, SameChromosome and ChromosomeTableName to one
 * view of prefixes and leading zeros.
 */
#include "input/Region.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "input/Chromosome.h"
#include "input/CommaList.h"

namespace
{

// Handed to ParseRegions as the largest position, so a region without an end, such as 20 or X:7-,
// runs up to this value.
const long long last = 1000000;

} // namespace

TEST(Region, ParsesTodaysFormsAndTheBracedOnes)
{
   struct Case
   {
      const char* text;
      const char* chrom;
      long long from, to;
      bool parsed, braced;
   };
   // Once braces close round a name, chrom is that name even if the rest does not parse, as in
   // {HLA}:5. Any other text that does not parse is given back whole as chrom, and so is {}, which
   // holds no name.
   const Case cases[] = {
       {"20", "20", 1, last, true, false},
       {"20:5-9", "20", 5, 9, true, false},
       {"X:7-", "X", 7, last, true, false},
       {"chr1:1-1", "chr1", 1, 1, true, false},
       {"{HLA-A*01:01}", "HLA-A*01:01", 1, last, true, true},
       {"{HLA-A*01:01}:150-300", "HLA-A*01:01", 150, 300, true, true},
       {"{HLA-A*01:01}:150-", "HLA-A*01:01", 150, last, true, true},
       {"{chrUn:KI270302v1}:1-2", "chrUn:KI270302v1", 1, 2, true, true},
       // Not a form: a door may take the whole text for a contig with a colon.
       {"HLA-A*01:01", "HLA-A*01:01", 1, last, false, false},
       {"1:5", "1:5", 1, last, false, false},
       {"1:9-5", "1:9-5", 1, last, false, false},
       {"1:0-5", "1:0-5", 1, last, false, false},
       {":1-5", ":1-5", 1, last, false, false},
       {"{}", "{}", 1, last, false, true},
       {"{HLA", "{HLA", 1, last, false, true},
       {"{HLA}:5", "HLA", 1, last, false, true},
       {"{HLA}x", "HLA", 1, last, false, true},
       {"", "", 1, last, false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::vector<Region> regions = ParseRegions(c.text, last);
      ASSERT_EQ(regions.size(), 1u);
      EXPECT_EQ(regions[0].text, c.text);
      EXPECT_EQ(regions[0].chrom, c.chrom);
      EXPECT_EQ(regions[0].parsed, c.parsed);
      EXPECT_EQ(regions[0].braced, c.braced);
      // The range is compared only for parsed texts; the 1 and last in the other rows merely fill
      // the table.
      if (c.parsed)
      {
         EXPECT_EQ(regions[0].from, c.from);
         EXPECT_EQ(regions[0].to, c.to);
      }
   }
   // Commas only separate ranges, no thousands separators: 1:1 is not a range.
   std::vector<Region> list = ParseRegions("1:1,000-2,000", last);
   ASSERT_EQ(list.size(), 3u);
   EXPECT_FALSE(list[0].parsed);
   EXPECT_EQ(list[1].text, "000-2");
   EXPECT_EQ(list[2].text, "000");
   // The comma after 9 is followed by another, and the empty text between them stays in the list
   // as an unparsed region, so X:4- is at index 3.
   list = ParseRegions("{A:1}:2-3,9,,X:4-", last);
   ASSERT_EQ(list.size(), 4u);
   EXPECT_EQ(list[0].chrom, "A:1");
   EXPECT_EQ(list[1].chrom, "9");
   EXPECT_FALSE(list[2].parsed);
   EXPECT_EQ(list[3].from, 4);
}

TEST(Region, RefusesARangeWithTheFormsToWrite)
{
   EXPECT_FATAL_ERROR(RefuseRegion("1:5"), "--region 1:5: write CHR, CHR:FROM-TO or CHR:FROM- "
                                           "(positions from 1, FROM not above TO)\n");
}

TEST(Region, SplitsCommaListsAsWritten)
{
   EXPECT_EQ(SplitCommaList("a.vcf.gz"), std::vector<std::string>{"a.vcf.gz"});
   EXPECT_EQ(SplitCommaList("a,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
   // An empty text gives one empty item, not an empty list, just as a trailing comma adds an empty
   // last item.
   EXPECT_EQ(SplitCommaList(""), std::vector<std::string>{""});
   EXPECT_EQ(SplitCommaList("a,"), (std::vector<std::string>{"a", ""}));
}

TEST(Region, ListsTheFilesChromosomes)
{
   // The remark on the prefix appears only when all names agree: chr1 beside HLA-A*01:01 gets
   // none.
   EXPECT_EQ(ChromosomeList({"1", "2", "X"}), "1, 2, X (no chr prefix)");
   EXPECT_EQ(ChromosomeList({"chr1", "chrX"}), "chr1, chrX (chr prefix)");
   EXPECT_EQ(ChromosomeList({"chr1", "HLA-A*01:01"}), "chr1, HLA-A*01:01");
   std::vector<std::string> many;
   // Thirty names are more than the list prints: it stops after 24 and puts dots for the rest.
   for (int i = 1; i <= 30; i++)
      many.push_back(std::to_string(i));
   EXPECT_EQ(ChromosomeList(many), "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, "
                                   "18, 19, 20, 21, 22, 23, 24, ... (no chr prefix)");
}

TEST(Chromosome, ReadsTheCodesWithOrWithoutPrefixAndLeadingZeros)
{
   struct Case
   {
      const char* name;
      int code;
   };
   const Case cases[] = {
       {"1", 1},     {"01", 1},    {"001", 1},   {"chr1", 1},  {"CHR01", 1},     {"9", 9},
       {"09", 9},    {"chr9", 9},  {"chr09", 9}, {"22", 22},   {"X", 23},        {"x", 23},
       {"chrX", 23}, {"23", 23},   {"023", 23},  {"chr23", 23}, {"Y", 24},       {"24", 24},
       {"XY", 25},   {"chrXY", 25}, {"25", 25},  {"MT", 26},   {"M", 26},        {"chrM", 26},
       {"26", 26},   {"0", 0},     {"00", 0},    {"27", 0},    {"100", 0},       {"chr", 0},
       {"", 0},      {"X1", 0},    {"1a", 0},    {"GL000192.1", 0}, {"HLA-A*01:01", 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ChromosomeCode(c.name), c.code);
   }
   // Names with a code are the same when their codes are, so chr9 and 09 match through 9, while X
   // (23) and XY (25) differ. Names without a code must be equal to the letter, otherwise all
   // contigs with code 0 would count as one chromosome.
   EXPECT_TRUE(SameChromosome("9", "09"));
   EXPECT_TRUE(SameChromosome("chr9", "09"));
   EXPECT_TRUE(SameChromosome("X", "23"));
   EXPECT_TRUE(SameChromosome("HLA-A*01:01", "HLA-A*01:01"));
   EXPECT_FALSE(SameChromosome("X", "XY"));
   EXPECT_FALSE(SameChromosome("9", "19"));
   EXPECT_FALSE(SameChromosome("GL1", "gl1"));
}

TEST(Chromosome, PrintsTheTableNameWithoutLeadingZeros)
{
   struct Case
   {
      const char* name;
      const char* table;
   };
   // Zeros are dropped only if the name is a number after an optional chr, which is kept: chr09
   // gives chr9, but 01a stays. One digit must remain, so 00 gives 0.
   const Case cases[] = {{"09", "9"},     {"9", "9"},         {"chr09", "chr9"}, {"chr20", "chr20"},
                         {"0", "0"},      {"00", "0"},        {"X", "X"},        {"010", "10"},
                         {"01a", "01a"},  {"GL000192.1", "GL000192.1"},          {"", ""}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ChromosomeTableName(c.name), c.table);
   }
}
