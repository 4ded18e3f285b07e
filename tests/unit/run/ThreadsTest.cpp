#include "Threads.h"

#include <gtest/gtest.h>

namespace
{

TEST(Threads, ReadsTheProcessorsOfACpuQuota)
{
   struct Case
   {
      const char* text;
      int processors;
   };
   const Case cases[] = {
      {"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
      {"100000", 1},       {"", 0},                {"x 100000", 0},       {"-1 100000", 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(QuotaProcessors(c.text), c.processors);
   }
   EXPECT_EQ(QuotaProcessors(nullptr), 0);
   EXPECT_GE(AvailableProcessors(), 1);
}

} // namespace
