#include "input/DecodedStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/MarkerSource.h"
#include "input/MissingDosage.h"
#include "TestSupport.h"

namespace
{

using Pass = DecodedStore::Pass;

// TMPDIR set to a folder for the life of the object, then restored.
class TemporaryFolder
{
public:
   explicit TemporaryFolder(const std::string& folder)
   {
      const char* old = std::getenv("TMPDIR");
      had = old != nullptr;
      if (had)
         saved = old;
      setenv("TMPDIR", folder.c_str(), 1);
   }
   ~TemporaryFolder()
   {
      if (had)
         setenv("TMPDIR", saved.c_str(), 1);
      else
         unsetenv("TMPDIR");
   }
   TemporaryFolder(const TemporaryFolder&) = delete;
   TemporaryFolder& operator=(const TemporaryFolder&) = delete;

private:
   bool had = false;
   std::string saved;
};

DecodedMarker Marker(const std::string& name, std::vector<float> dosages,
                     std::vector<unsigned char> ploidy = {})
{
   DecodedMarker marker;
   marker.fields.hasAlleles = true;
   marker.fields.name = name;
   marker.fields.allele1 = "A";
   marker.fields.allele2 = "TTG";
   marker.fields.frequency = "0.25";
   marker.fields.quality = "0.9";
   marker.fields.chrom = ploidy.empty() ? "7" : "X";
   marker.fields.position = 123456789012LL;
   marker.dosages = std::move(dosages);
   marker.ploidy = std::move(ploidy);
   return marker;
}

void ExpectSame(const DecodedMarker& expected, const DecodedMarker& actual)
{
   EXPECT_EQ(actual.fields.hasAlleles, expected.fields.hasAlleles);
   EXPECT_EQ(actual.fields.name, expected.fields.name);
   EXPECT_EQ(actual.fields.allele1, expected.fields.allele1);
   EXPECT_EQ(actual.fields.allele2, expected.fields.allele2);
   EXPECT_EQ(actual.fields.frequency, expected.fields.frequency);
   EXPECT_EQ(actual.fields.quality, expected.fields.quality);
   EXPECT_EQ(actual.fields.chrom, expected.fields.chrom);
   EXPECT_EQ(actual.fields.position, expected.fields.position);
   // A marker read back gives its dosages where they lie in the block read.
   ASSERT_NE(actual.stored, nullptr);
   EXPECT_EQ(std::vector<float>(actual.stored, actual.stored + expected.dosages.size()),
             expected.dosages);
   EXPECT_EQ(actual.ploidy, expected.ploidy);
}

// The passes a store gives a run of `passes` passes whose storing pass ends (or not).
struct PassCase
{
   const char* what;
   int passes;
   bool ends;  // the storing pass hands out its last block
   std::vector<Pass> expected;
};

TEST(DecodedStoreTest, PassesOfARun)
{
   const PassCase cases[] = {
      {"one pass keeps nothing", 1, true, {Pass::Direct}},
      {"the first of three stores, the others replay", 3, true,
       {Pass::Storing, Pass::Replaying, Pass::Replaying}},
      {"a storing pass that does not end is made again", 3, false,
       {Pass::Storing, Pass::Storing, Pass::Storing}},
   };
   ScratchDir dir;
   TemporaryFolder folder(dir.File(""));
   for (const PassCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      DecodedStore store;
      store.SetSamples({0, 2}, 3);
      std::vector<char> buffer;
      const DecodedMarker marker = Marker("rs1", {0.5f, 1.5f});
      const char onX = 0;
      for (Pass expected : c.expected)
      {
         ASSERT_EQ(store.Begin({2}, c.passes), expected);
         EXPECT_EQ(store.Current(), expected);
         if (expected == Pass::Storing)
         {
            EXPECT_EQ(store.Samples(), (std::vector<int>{0, 2}));
            store.Store(0, &marker, &onX, 1, buffer);
            if (c.ends)
               store.EndOfBlocks();
         }
         else
            EXPECT_EQ(store.Samples(), std::vector<int>{2});
         // Status sample 2 stands at 1 among the decoded samples.
         if (expected == Pass::Direct)
            EXPECT_EQ(store.Position(), nullptr);
         else
            EXPECT_EQ(store.Position()[0], 1);
      }
   }
}

TEST(DecodedStoreTest, ReplaysTheBlocksAsStored)
{
   ScratchDir dir;
   TemporaryFolder folder(dir.File(""));
   DecodedStore store;
   store.SetSamples({1, 3, 4}, 5);
   ASSERT_EQ(store.Begin({4, 1}, 2), Pass::Storing);
   // Two blocks, stored out of order as two workers may store them; the second holds a
   // marker read as X (with ploidies) and one with a missing dosage and no alleles.
   std::vector<DecodedMarker> first = {Marker("rs1", {0.0f, 1.25f, 2.0f}),
                                       Marker("rs2", {0.5f, 0.75f, 1.0f})};
   std::vector<DecodedMarker> second = {Marker("rsX", {1.0f, 0.5f, 0.0f}, {2, 1, 0}),
                                        Marker("", {(float)missingDosage, 0.125f, 1.0f})};
   second[1].fields.hasAlleles = false;
   second[1].fields.position = -1;
   std::vector<char> buffer;
   const char firstX[] = {0, 0}, secondX[] = {1, 0};
   store.Store(1, second.data(), secondX, 2, buffer);
   store.Store(0, first.data(), firstX, 2, buffer);
   store.EndOfBlocks();

   ASSERT_EQ(store.Begin({3}, 2), Pass::Replaying);
   EXPECT_EQ(store.Position()[0], 1);
   MarkerBlock block;
   ASSERT_TRUE(store.Next(block));
   EXPECT_EQ(block.index, 0);
   EXPECT_EQ(block.first, 0);
   EXPECT_EQ(block.count, 2);
   ASSERT_TRUE(store.Next(block));
   EXPECT_EQ(block.index, 1);
   EXPECT_EQ(block.first, 2);
   EXPECT_EQ(block.count, 2);
   EXPECT_FALSE(store.Next(block));

   std::vector<DecodedMarker> loaded;
   std::vector<char> onX;
   store.Load(1, loaded, onX, buffer);
   ASSERT_GE(loaded.size(), 2u);
   ExpectSame(second[0], loaded[0]);
   ExpectSame(second[1], loaded[1]);
   EXPECT_EQ(onX[0], 1);
   EXPECT_EQ(onX[1], 0);
   store.Load(0, loaded, onX, buffer);
   ExpectSame(first[0], loaded[0]);
   ExpectSame(first[1], loaded[1]);
   EXPECT_EQ(onX[0], 0);

   // A later pass starts again from the first block.
   ASSERT_EQ(store.Begin({1}, 2), Pass::Replaying);
   ASSERT_TRUE(store.Next(block));
   EXPECT_EQ(block.index, 0);
}

TEST(DecodedStoreTest, AStoreThatCannotBeMadeIsNotedAndGivenUp)
{
   ScratchDir dir;
   TemporaryFolder folder(dir.File("missing"));
   DecodedStore store;
   store.SetSamples({0}, 1);
   ASSERT_EQ(store.Begin({0}, 3), Pass::Storing);
   const DecodedMarker marker = Marker("rs1", {1.0f});
   const char onX = 0;
   std::vector<char> buffer;
   store.Store(0, &marker, &onX, 1, buffer);
   store.EndOfBlocks();
   testing::internal::CaptureStderr();
   EXPECT_EQ(store.Begin({0}, 3), Pass::Direct);
   EXPECT_EQ(store.Begin({0}, 3), Pass::Direct);
   EXPECT_EQ(testing::internal::GetCapturedStderr(),
             "tarnwick: the decoded records cannot be kept in a temporary file (No such file or "
             "directory); every status decodes them\n");
   EXPECT_EQ(store.Position(), nullptr);
}

// Status samples {2, 0} of the decoded samples {0, 2, 3}: sample 0 a man, 2 a woman.
struct PlaceCase
{
   const char* what;
   int model;
   bool onX;
   bool positions;  // the dosages are those of the decoded samples, else of the status's
   std::vector<double> column;
   double ploidyFrequency;  // NaN: not on X
};

TEST(DecodedStoreTest, PlacesTheStatusSamples)
{
   const double none = std::nan("");
   const PlaceCase cases[] = {
      {"an autosome, by position", 2, false, true, {1.5, 0.25}, none},
      {"an autosome, in status order", 2, false, false, {0.25, 1.5}, none},
      // The man's haploid 0.25 doubled under model 2, kept under 1; (1.5 + 0.25) / 3 copies.
      {"X under model 2, by position", 2, true, true, {1.5, 0.5}, 1.75 / 3},
      {"X under model 1, by position", 1, true, true, {1.5, 0.25}, 1.75 / 3},
   };
   const std::vector<int> rows = {2, 0};
   const std::vector<int> sex = {1, 0, 2, 1};
   const int position[] = {1, 0};
   for (const PlaceCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      ChromosomeXRule rule;
      rule.model = c.model;
      // Decoded samples 0, 2, 3 (man, woman, man), or the status's 2, 0 (woman, man).
      const DecodedMarker decoded =
         c.positions ? Marker("rs1", {0.25f, 1.5f, 0.75f}, {1, 2, 1})
                     : Marker("rs1", {0.25f, 1.5f}, {});
      MarkerFields fields;
      fields.chromosomeX = true;  // left from another marker: overwritten
      std::vector<double> column(2);
      PlaceDecoded(decoded, c.onX, c.positions ? position : nullptr, rule, rows, sex, fields,
                   column.data());
      EXPECT_EQ(column, c.column);
      EXPECT_EQ(fields.name, "rs1");
      EXPECT_EQ(fields.chromosomeX, c.onX);
      if (c.onX)
      {
         EXPECT_DOUBLE_EQ(fields.ploidyFrequency, c.ploidyFrequency);
      }
   }
}

} // namespace
