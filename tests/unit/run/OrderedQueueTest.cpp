#include "OrderedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{

TEST(OrderedQueue, HandsItemsOverInOrderWhateverOrderTheyArriveIn)
{
   struct Case
   {
      std::vector<int> arrival;
      int window;
   };
   const Case cases[] = {
      {{0, 1, 2, 3}, 4}, {{3, 2, 1, 0}, 4}, {{2, 0, 3, 1}, 8}, {{}, 1},
   };
   for (const Case& c : cases)
   {
      OrderedQueue<int> queue(c.window);
      for (int index : c.arrival)
         queue.Put(index, index * 10);
      queue.SetTotal((int)c.arrival.size());
      std::vector<int> taken;
      int item;
      while (queue.Take(item))
         taken.push_back(item);
      std::vector<int> expected;
      for (size_t i = 0; i < c.arrival.size(); i++)
         expected.push_back((int)i * 10);
      EXPECT_EQ(taken, expected);
   }
}

TEST(OrderedQueue, KeepsMakersWithinTheWindowAndStopsThemWhenAsked)
{
   // Four makers take numbers in turn and finish them after random delays; the taker sees
   // them in order and never more than the window ahead.
   const int items = 400, window = 5;
   OrderedQueue<int> queue(window);
   std::mutex numbers;
   int nextNumber = 0;
   std::atomic<int> taken{0};
   std::atomic<bool> tooFarAhead{false};
   auto make = [&](unsigned seed) {
      std::mt19937 random(seed);
      for (;;)
      {
         int index;
         {
            std::lock_guard<std::mutex> lock(numbers);
            if (nextNumber == items)
            {
               queue.SetTotal(items);
               return;
            }
            index = nextNumber++;
         }
         if (!queue.WaitForRoom(index))
            return;
         // The taker counts an item just after the queue lets the next one in.
         if (index > taken.load() + window)
            tooFarAhead = true;
         std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
         queue.Put(index, int(index));
      }
   };
   std::vector<std::thread> makers;
   for (unsigned s = 1; s <= 4; s++)
      makers.emplace_back(make, s);
   int item, expected = 0;
   while (queue.Take(item))
   {
      EXPECT_EQ(item, expected++);
      taken++;
   }
   for (std::thread& t : makers)
      t.join();
   EXPECT_EQ(expected, items);
   EXPECT_FALSE(tooFarAhead);

   // A stopped queue lets a waiting maker go and gives the taker nothing.
   OrderedQueue<int> stopped(1);
   std::thread waiter([&] { EXPECT_FALSE(stopped.WaitForRoom(5)); });
   stopped.Stop();
   waiter.join();
   stopped.Put(0, 1);
   EXPECT_FALSE(stopped.Take(item));
}

} // namespace
