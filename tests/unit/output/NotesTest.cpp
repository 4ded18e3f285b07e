/*
 * Checks the warnings about doubtful input that go to standard error, and the mean dosage on which
 * the allele check rests. Some notes appear once per process, so tests that look at the text run
 * their calls in a child through StandardErrorOfChild. The child's exit status carries the return
 * values back, one bit per call where there are several, and the text comes back through a file.
 */
#include "output/Notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// Marks cases without a mean. NaN is unequal to itself, so the tests ask std::isnan instead of
// comparing.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Runs body in a child process (fresh once-per-run state) with standard error sent to a file,
// expects the child to end with the status body returns, and returns what it wrote there.
std::string StandardErrorOfChild(const std::function<int()>& body, int status)
{
   // Made before the child starts, so that both processes know the path and the parent can read
   // the file afterwards.
   ScratchDir dir;
   const std::string path = dir.File("stderr.txt");
   // The text goes to the file, so the pattern for the child's standard error is empty and matches
   // whatever is there. _Exit does not flush streams, hence the fflush before it. Status 99 tells
   // a failed redirection from the statuses the tests expect.
   EXPECT_EXIT(
      {
         if (std::freopen(path.c_str(), "w", stderr) == nullptr)
            std::_Exit(99);
         int result = body();
         std::fflush(stderr);
         std::_Exit(result);
      },
      ::testing::ExitedWithCode(status), "");
   return ReadWholeFile(path);
}

} // namespace

TEST(Notes, MeanDosageLeavesOutTheMissingValue)
{
   struct Case
   {
      std::vector<double> dosages;
      double mean;
   };
   // The missing value leaves both the sum and the count: 2, -9, 0, -9 gives 2 / 2 = 1. If nothing
   // remains the mean is NaN and not 0.
   const Case cases[] = {
       {{0.5, 1.0, 1.5}, 1.0},
       {{2, -9, 0, -9}, 1.0},
       {{-9, 1.25}, 1.25},
       {{-9.5, 0.5}, -4.5}, // only exactly -9 is missing
       {{-9, -9}, notANumber},
       {{}, notANumber},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::PrintToString(c.dosages));
      // The same dosages as a column and as column 1 of rows of three.
      std::vector<float> values(c.dosages.size() * 3, 7.0f);
      std::vector<float*> rows;
      for (size_t j = 0; j < c.dosages.size(); j++)
      {
         // The neighbouring columns keep the filler 7, which would show in the mean if the wrong
         // column were read. The dosages are exact as floats, so -9 is still recognised and both
         // overloads must agree.
         values[j * 3 + 1] = (float)c.dosages[j];
         rows.push_back(&values[j * 3]);
      }
      double column = MeanDosage(c.dosages.data(), (int)c.dosages.size());
      double matrix = MeanDosage(rows.data(), (int)rows.size(), 1);
      if (std::isnan(c.mean))
      {
         EXPECT_TRUE(std::isnan(column));
         EXPECT_TRUE(std::isnan(matrix));
      }
      else
      {
         EXPECT_DOUBLE_EQ(column, c.mean);
         EXPECT_DOUBLE_EQ(matrix, c.mean);
      }
   }
}

TEST(Notes, FlipCheckCountsMarkersMoreThanATenthApart)
{
   struct Case
   {
      double meanOver2, freq1;
      bool counted, differing;
   };
   // The distance counts in both directions: 0.50 against 0.39 is 0.11 and differs, against 0.41
   // it is 0.09 and does not. A NaN mean, as MeanDosage gives when all dosages are missing, is not
   // counted as a marker at all.
   const Case cases[] = {
       {0.40, 0.40, true, false}, {0.25, 0.75, true, true},  {0.50, 0.39, true, true},
       {0.50, 0.41, true, false}, {0.05, 0.20, true, true},  {0.95, 0.0003, true, true},
       {notANumber, 0.4, false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.meanOver2 << " " << c.freq1);
      FlipCheck check;
      check.Add(c.meanOver2, c.freq1);
      EXPECT_EQ(check.Markers(), c.counted ? 1 : 0);
      EXPECT_EQ(check.Differing(), c.differing ? 1 : 0);
   }
}

TEST(Notes, FlipCheckNotesOnceBeyondFivePercentOfTheMarkers)
{
   struct Case
   {
      int markers, differing;
      bool noted;
   };
   // The share must exceed 5 percent: 5 of 100 and 1 of 20 are exactly at the limit and stay
   // silent, while 2001 of 40000 is one marker above it. There is no minimum number of markers, so
   // 1 of 3 is enough, and 0 of 0 gives no note.
   const Case cases[] = {
       {100, 5, false}, {100, 6, true}, {20, 1, false}, {20, 2, true},
       {3, 1, true},    {1, 0, false},  {0, 0, false},  {40000, 2001, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.differing << " of " << c.markers);
      FlipCheck check;
      for (int m = 0; m < c.markers; m++)
         check.Add(m < c.differing ? 0.9 : 0.3, 0.3);
      // Bit 0: the first Report noted; bit 1: the second did.
      std::string written = StandardErrorOfChild(
         [&] { return (check.Report() ? 1 : 0) | (check.Report() ? 2 : 0); }, c.noted ? 1 : 0);
      // Stays empty for the silent cases, so any stray output fails them.
      std::string expected;
      if (c.noted)
         expected = "tarnwick: for " + std::to_string(c.differing) + " of " +
                    std::to_string(c.markers) +
                    " markers the mean dosage / 2 differs from FREQ1 by more than 0.1: the "
                    "dosage file may count the other allele, which turns every effect the "
                    "other way round\n";
      EXPECT_EQ(written, expected);
   }
}

TEST(Notes, OneSidedStatusIsNotedOncePerRun)
{
   // One bit per call, set when the call noted.
   EXPECT_EQ(StandardErrorOfChild(
                [] {
                   // Status 4 means that one call noted, the one for CAD with 0 cases and 7
                   // controls. Both groups present, or nobody selected, gives no note. The limit
                   // of one note holds for the run and not per trait, so BMI is silent here
                   // although it has no controls.
                   return (NoteOneSidedStatus("T2D", 5, 5) ? 1 : 0) |
                          (NoteOneSidedStatus("T2D", 0, 0) ? 2 : 0) |
                          (NoteOneSidedStatus("CAD", 0, 7) ? 4 : 0) |
                          (NoteOneSidedStatus("BMI", 3, 0) ? 8 : 0) |
                          (NoteOneSidedStatus("CAD", 0, 7) ? 16 : 0);
                },
                4),
             "tarnwick: affection status CAD has no cases among its 7 selected persons: "
             "statuses are 1 unaffected, 2 affected, 0 unknown; PLINK's 0/1 coding must be "
             "recoded\n");
   // In a fresh child the same BMI call does note, and names the controls as the empty group.
   EXPECT_EQ(StandardErrorOfChild([] { return NoteOneSidedStatus("BMI", 3, 0) ? 1 : 0; }, 1),
             "tarnwick: affection status BMI has no controls among its 3 selected persons: "
             "statuses are 1 unaffected, 2 affected, 0 unknown; PLINK's 0/1 coding must be "
             "recoded\n");
}

TEST(Notes, NothingAnalysedSaysWhyAndGivesStatusOne)
{
   // The return value serves directly as the exit status of the program, so it must be nonzero.
   EXPECT_EQ(StandardErrorOfChild([] { return NothingAnalysed("no marker"); }, 1),
             "tarnwick: nothing was analysed: no marker\n");
}
