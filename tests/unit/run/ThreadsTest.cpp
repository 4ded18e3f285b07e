#include "Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "base/Error.h"
#include "TestSupport.h"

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

TEST(WorkerPool, RunsEveryThreadOnceAndJoinsThem)
{
   for (int count : {1, 3, 8})
   {
      SCOPED_TRACE(count);
      std::mutex mutex;
      std::multiset<int> ran;
      WorkerPool pool;
      int started = pool.Start(count,
                               [&](int w) {
                                  EXPECT_TRUE(WorkerPool::OnWorkerThread());
                                  std::lock_guard<std::mutex> lock(mutex);
                                  ran.insert(w);
                               },
                               [] {});
      EXPECT_EQ(started, count);
      pool.Join();
      EXPECT_EQ(pool.Size(), 0);
      std::multiset<int> expected;
      for (int w = 0; w < count; w++)
         expected.insert(w);
      EXPECT_EQ(ran, expected);
   }
   EXPECT_FALSE(WorkerPool::OnWorkerThread());
}

TEST(WorkerPoolDeathTest, AFatalErrorOfTheOwnerStopsAndJoinsTheWorkersFirst)
{
   // The workers run until they are stopped, then say so. error() on this thread must stop
   // and join them before the process ends: both lines follow the message.
   const auto fatal = [] {
      static std::atomic<bool> stop{false};
      WorkerPool pool;  // exit() destroys no local object: only the stop can end them
      pool.Start(2,
                 [](int) {
                    while (!stop.load())
                       std::this_thread::yield();
                    std::printf("worker returned\n");
                 },
                 [] { stop = true; });
      error("The report cannot be written\n");
   };
   EXPECT_FATAL_OUTPUT(fatal(), FatalText("The report cannot be written\n") +
                                   "worker returned\nworker returned\n");
}

TEST(WorkerPoolDeathTest, AFatalErrorOfAWorkerEndsTheProcessAtOnce)
{
   // A worker cannot join itself: the process ends through quick_exit with the message.
   const auto fatal = [] {
      WorkerPool pool;
      pool.Start(1, [](int) { OutOfMemoryError(); }, [] {});
      pool.Join();
      std::printf("not reached\n");
   };
   EXPECT_FATAL_OUTPUT(fatal(), FatalText("Not enough memory\n"));
}

} // namespace
